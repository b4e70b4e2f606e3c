/*
 * Binds the optimisation model to Python as the class Model and implements how PyModel owns,
 * solves and replaces its IModel. A capsule owns the IModel, and views handed to Python are tied
 * to that capsule by pybind11's keep-alive links; anchorOf follows the same links backwards to
 * tell which model an object belongs to. Solving runs without the interpreter lock, so idleModel
 * turns away callers while solving_ is set. registerModel defines the Python members, many as
 * overloads that pybind11 tries in the order they are defined, so that order matters.
 */
#include <Python.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/settings.hpp"
#include "python/bindings.hpp"

namespace ravlen::python {

namespace {

// Runs as the capsule's destructor. The void pointer must be the very IModel pointer given to the
// capsule, or the cast back is invalid.
void deleteModel(void* model) { delete static_cast<IModel*>(model); }

// The settings survive a read: the freshly read model takes them over.
void copySettings(const IModel& from, IModel& to) {
  const Settings& s = from.settings();
// For a field f this expands to to.setParam(Settings::name_f, s.f), so the C++ type of the field
// picks the setParam overload, and a setting added to one of the lists is copied without an edit
// here.
#define RAVLEN_COPY_SETTING(field, ...) to.setParam(Settings::name_##field, s.field);
  RAVLEN_SETTINGS_BOOL(RAVLEN_COPY_SETTING)
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_COPY_SETTING)
  RAVLEN_SETTINGS_DOUBLE(RAVLEN_COPY_SETTING)
#undef RAVLEN_COPY_SETTING
#define RAVLEN_COPY_TEXT_SETTING(field, ...) \
  to.setParam(Settings::name_##field, std::string_view(s.field));
  RAVLEN_SETTINGS_STRING(RAVLEN_COPY_TEXT_SETTING)
#undef RAVLEN_COPY_TEXT_SETTING
}

// An int within 32 bits goes to the int setter (which refuses negative
// values for the unsigned keys); an unsigned key also takes 2^31 to 2^32-1
// as it is, and a double key any int.
void setIntParam(PyModel& self, std::string_view name, const py::int_& value) {
  int overflow = 0;
  // Beyond 64 bits this returns -1 and sets overflow to 1 or -1 without raising. 2**70 thus gives
  // n = -1, which would pass the range test below if overflow were not tested first.
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && n >= INT32_MIN && n <= INT32_MAX) {
    self.idleModel().setParam(name, static_cast<int>(n));
    return;
  }
  const std::string_view type = Settings::keyType(name);
  // For example 3000000000 is above INT32_MAX (2147483647) but not above UINT32_MAX (4294967295),
  // so it gets here and is stored unchanged; -3000000000 fails n >= 0.
  if (type == "unsigned" && overflow == 0 && n >= 0 && n <= UINT32_MAX) {
    self.idleModel().setParam(name, static_cast<uint32_t>(n));
    return;
  }
  // Converts from the Python int rather than from n, so ints that overflowed long long work too;
  // one too large for a double makes the cast throw.
  if (type == "double") {
    self.idleModel().setParam(name, value.cast<double>());
    return;
  }
  // Reached by ints outside 32 bits whose key is neither unsigned nor double, and by those an
  // unsigned key cannot hold.
  Settings::refuseValue(name, "an integer beyond 32 bits");
}

// Set while a solve runs; both ends with the interpreter lock held.
class SolvingFlag {
 public:
  // Lowering the flag in the destructor covers the exit by exception too; otherwise one failed
  // solve would leave the model refused for good.
  explicit SolvingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~SolvingFlag() { flag_ = false; }
  // A copy would lower the flag at its own end, while the solve was still running.
  SolvingFlag(const SolvingFlag&) = delete;
  SolvingFlag& operator=(const SolvingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

PyModel::PyModel() {
  // The unique_ptr frees the model if creating the capsule throws. Release comes only once the
  // capsule owns the model, so there is one owner at the end and no double delete.
  auto owned = std::make_unique<IModel>();
  anchor_ = py::capsule(owned.get(), kAnchorName, &deleteModel);
  model_ = owned.release();
}

// The check holds for the moment of the call only: take the reference anew for each operation
// instead of keeping it across a solve.
IModel& PyModel::idleModel() const {
  if (solving_) throw std::runtime_error("The model is being solved; wait until solve() has returned");
  return *model_;
}

bool PyModel::solve() {
  // Also refuses a second solve from another thread, because the first has already set solving_.
  IModel& m = idleModel();
  bool found = false;
  {
    // The flag is lowered after the lock is taken back, also on an error.
    const SolvingFlag flag(solving_);
    // Declared after flag and so destroyed before it: the lock is back when solving_ is written.
    const py::gil_scoped_release release;
    // m stays valid without the lock, since read(), which could replace the model, is refused by
    // idleModel meanwhile.
    found = m.solve();
  }
  // A SIGINT that stopped the solve is handled here, as Python would at its
  // next instruction (only the main thread runs the handlers).
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  return found;
}

void PyModel::read(std::string_view path) {
  // Called for its check alone. Without it a read in another thread could release the solver that
  // is still running.
  idleModel();
  // Read into a new model, so that a failed read changes nothing and the
  // items of the old one stay alive for the views that still show them.
  auto owned = std::make_unique<IModel>();
  IModel* fresh = owned.get();
  py::object anchor = py::capsule(fresh, kAnchorName, &deleteModel);
  owned.release();
  // Done before the read, so the settings are already in force while the files are read.
  copySettings(*model_, *fresh);
  // If this throws, the local anchor deletes the fresh model on the way out, and model_ and
  // anchor_ still name the old one.
  fresh->read(path);
  // The old model lives on only for the views of its items: its solver,
  // with both pools, and its Logger go now.
  model_->releaseSolver();
  model_ = fresh;
  // Drops our reference to the old capsule. With no views left this deletes the old model at once,
  // so releaseSolver has to come earlier.
  anchor_ = std::move(anchor);
}

// A view is tied to the anchor and not to the Model object, because read() gives the Model another
// IModel: a view holding just the Model would then point into freed storage.
py::handle ownerOf(py::handle parent) {
  if (parent && py::isinstance<PyModel>(parent)) return parent.cast<const PyModel&>().anchor();
  return parent;
}

void tie(const py::object& nurse, py::handle patient) {
  // An object seen before was tied when it was made; only a new one (whose
  // sole reference is ours) needs it.
  if (nurse && patient && nurse.ref_count() == 1) py::detail::keep_alive_impl(nurse, patient);
}

// A path taken from a solution is found in three levels: the path, its solution, then the
// solution's anchor. The depth limit also ends the walk should the links form a cycle.
py::handle anchorOf(py::handle object) {
  // Breadth-first through the keep-alive links that pybind11 records for
  // its instances; the chains are short (item, graph or solution, anchor).
  std::vector<PyObject*> level{object.ptr()};
  for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
    std::vector<PyObject*> next;
    for (PyObject* o : level) {
      // The name tells the anchor from other capsules; for an object that is no capsule the test
      // is false and raises nothing.
      if (PyCapsule_IsValid(o, kAnchorName)) return o;
      py::detail::with_internals([&](py::detail::internals& internals) {
        const auto it = internals.patients.find(o);
        // The links are copied into next, so nothing refers to pybind11's own table once the
        // callback has returned.
        if (it != internals.patients.end()) next.insert(next.end(), it->second.begin(), it->second.end());
      });
    }
    level = std::move(next);
  }
  return {};
}

namespace {

// The text in what carries its own article: "an item" gives "... is not an item of this model".
[[noreturn]] void notOfThisModel(py::handle object, const char* what) {
  throw std::invalid_argument(std::string(py::repr(object)) + " is not " + what +
                              " of this model (it belongs to another model, or to this one before a read)");
}

}  // namespace

// Comparing pointers is enough, since each IModel has one capsule. An operand without an anchor
// has no items and combines with any model.
py::handle commonAnchor(py::handle a, py::handle b) {
  const py::handle anchorA = anchorOf(a);
  const py::handle anchorB = anchorOf(b);
  if (anchorA && anchorB && anchorA.ptr() != anchorB.ptr())
    throw std::invalid_argument(std::string(py::repr(b)) + " belongs to another model than " +
                                std::string(py::repr(a)));
  return anchorA ? anchorA : anchorB;
}

void adopt(py::handle anchor, py::handle operand) {
  // An operand that already has an anchor is skipped, so repeated in-place additions do not pile
  // up links.
  if (anchor && !anchorOf(operand)) py::detail::keep_alive_impl(operand, anchor);
}

void checkItemOf(const PyModel& model, py::handle item) {
  // An object without an anchor fails here too, as the model's own anchor is not null;
  // checkBuiltIn lets such an object pass.
  if (anchorOf(item).ptr() != model.anchor().ptr()) notOfThisModel(item, "an item");
}

void checkBuiltIn(const PyModel& model, py::handle object) {
  const py::handle anchor = anchorOf(object);
  if (anchor && anchor.ptr() != model.anchor().ptr()) notOfThisModel(object, "built from the items");
}

constexpr const char* kSolveDoc =
    "Solve the model; True when a solution was found, False when none was (an infeasible model among them). "
    "Other Python threads run meanwhile: the interpreter lock is released while the solver works, and the "
    "members that change the model or read its solutions raise RuntimeError until solve returns. Ctrl-C "
    "(SIGINT) stops the solve within a second, keeping what it found, and then raises KeyboardInterrupt; "
    "the model can be solved again.";

void registerModel(py::module_& m) {
  using Domain = IVariable::Domain;
  using Sense = IConstraint::Sense;
  // The view casters ignore the policy and do their own tying. On properties it replaces
  // pybind11's default, reference_internal.
  constexpr auto ref = py::return_value_policy::reference;
  py::class_<PyModel> cls(m, "Model", "Model object");
  cls.def(py::init<>());

  // The default lists are created once, at registration, and shared by the calls that omit them,
  // so addGraph must not modify them.
  const auto edgesArgs = [] {
    return std::make_tuple(py::arg("edges"), py::arg("edgeCosts") = py::list(),
                           py::arg("vertexCosts") = py::list(), py::arg("resources") = py::list());
  };
  {
    auto [a, b, c, d] = edgesArgs();
    // pybind11 converts default values while defining, so PathSense must be registered before this
    // runs.
    cls.def(
        "addGraph",
        [](PyModel& self, const py::list& edges, const py::list& edgeCosts, const py::list& vertexCosts,
           const py::list& resources, IGraph::PathSense pathSense) {
          return View<IGraph>{&self.addGraph(edges, edgeCosts, vertexCosts, resources, pathSense)};
        },
        "Add a graph", a, b, c, d, py::arg("pathSense") = IGraph::PathSense::NoneType, ref);
  }
  {
    auto [a, b, c, d] = edgesArgs();
    cls.def(
        "addGraph",
        [](PyModel& self, const py::list& edges, const py::list& edgeCosts, const py::list& vertexCosts,
           const py::list& resources, std::string_view pathSense) {
          // Converted first, so that unknown text raises ValueError before the graph is added.
          const IGraph::PathSense sense = readPathSense(pathSense);
          return View<IGraph>{&self.addGraph(edges, edgeCosts, vertexCosts, resources, sense)};
        },
        "Add a graph", a, b, c, d, py::arg("pathSense") = "N", ref);
  }

  const auto subArgs = [] {
    return std::make_tuple(py::arg("graph"), py::arg("source"), py::arg("target"), py::arg("obj"),
                           py::arg("lb"), py::arg("ub"), py::arg("domain"));
  };
  // Adds one overload: the seven shared arguments, then extra. Together they must match the
  // parameters of body after self.
  auto defSubproblem = [&](auto body, auto... extra) {
    std::apply(
        [&](auto... args) { cls.def("addSubproblem", body, "Add a Subproblem", args..., extra..., ref); },
        subArgs());
  };
  defSubproblem([](PyModel& self, const IGraph& g, uint32_t s, uint32_t t, double obj, double lb, double ub,
                   Domain domain) {
    return View<ISubproblem>{&self.addSubproblem(g, s, t, obj, lb, ub, domain, {}, {})};
  });
  defSubproblem([](PyModel& self, const IGraph& g, uint32_t s, uint32_t t, double obj, double lb, double ub,
                   std::string_view domain) {
    return View<ISubproblem>{&self.addSubproblem(g, s, t, obj, lb, ub, readDomain(domain), {}, {})};
  });
  const auto withList = [](PyModel& self, const IGraph& g, uint32_t s, uint32_t t, double obj, double lb,
                           double ub, Domain domain, const py::list& rules) {
    std::vector<IRule> update;
    // The rules are read before the model is touched, so a bad rule adds no subproblem. They are
    // passed as update rules; the feasibility rules stay empty.
    readRules(true, rules, update);
    return View<ISubproblem>{&self.addSubproblem(g, s, t, obj, lb, ub, domain, {}, std::move(update))};
  };
  const auto withTuple = [](PyModel& self, const IGraph& g, uint32_t s, uint32_t t, double obj, double lb,
                            double ub, Domain domain, const py::tuple& rules) {
    return View<ISubproblem>{&self.addSubproblemWithRuleTuple(g, s, t, obj, lb, ub, domain, rules)};
  };
  defSubproblem(withList, py::arg("rules"));
  defSubproblem(withTuple, py::arg("rules"));
  // The helper is captured by value because the bound function outlives registerModel.
  defSubproblem(
      [withList](PyModel& self, const IGraph& g, uint32_t s, uint32_t t, double obj, double lb, double ub,
                 std::string_view domain, const py::list& rules) {
        return withList(self, g, s, t, obj, lb, ub, readDomain(domain), rules);
      },
      py::arg("rules"));
  defSubproblem(
      [withTuple](PyModel& self, const IGraph& g, uint32_t s, uint32_t t, double obj, double lb, double ub,
                  std::string_view domain, const py::tuple& rules) {
        return withTuple(self, g, s, t, obj, lb, ub, readDomain(domain), rules);
      },
      py::arg("rules"));

  cls.def(
      "addVariable",
      [](PyModel& self, double obj, double lb, double ub, Domain domain) {
        // The view keeps the element's address, so the model's storage must not move variables as
        // it grows.
        return View<IVariable>{&self.idleModel().addVariable(obj, lb, ub, domain)};
      },
      "Add a variable", py::arg("obj"), py::arg("lb"), py::arg("ub"), py::arg("domain"), ref);
  cls.def(
      "addVariable",
      [](PyModel& self, double obj, double lb, double ub, std::string_view domain) {
        return View<IVariable>{&self.idleModel().addVariable(obj, lb, ub, readDomain(domain))};
      },
      "Add a variable", py::arg("obj"), py::arg("lb"), py::arg("ub"), py::arg("domain"), ref);

  cls.def(
      "addConstraint",
      [](PyModel& self, const py::list& terms, Sense sense, double rhs) {
        return View<IConstraint>{&self.addConstraint(terms, sense, rhs, false)};
      },
      "Add a constraint", py::arg("terms"), py::arg("sense"), py::arg("rhs"), ref);
  cls.def(
      "addConstraint",
      [](PyModel& self, const py::list& terms, Sense sense, double rhs, bool lazy) {
        return View<IConstraint>{&self.addConstraint(terms, sense, rhs, lazy)};
      },
      "Add a constraint", py::arg("terms"), py::arg("sense"), py::arg("rhs"), py::arg("lazy"), ref);
  cls.def("addConstraints", &PyModel::addConstraints, "Add a series of constraints", py::arg("constraints"));

  // Exact bools and ints only: with pybind11's converting second pass an
  // int beyond 32 bits would reach the bool overload by its truth value.
  cls.def("setParam", [](PyModel& self, std::string_view name, const py::bool_& value) {
    self.idleModel().setParam(name, value.cast<bool>());
  });
  // Must follow the bool overload: a Python bool is also an int, so True would otherwise be taken
  // here as 1.
  cls.def("setParam", [](PyModel& self, std::string_view name, const py::int_& value) { setIntParam(self, name, value); });
  // Comes after the int overload because a double parameter can accept a Python int as well.
  cls.def("setParam",
          [](PyModel& self, std::string_view name, double value) { self.idleModel().setParam(name, value); });

  cls.def("solve", &PyModel::solve, kSolveDoc);
  cls.def("read", &PyModel::read, "Read model files .lp/.mps and .graph");
  // Uses model() and not idleModel(), so a running solve does not refuse it; the item lists below
  // do the same.
  cls.def(
      "write", [](const PyModel& self, std::string_view path) { self.model().write(path); },
      "Write model files .lp/.mps and .graph");
  cls.def(
      "getNumSolutions", [](PyModel& self) { return self.idleModel().getNumSolutions(); },
      "Get number of solutions");
  cls.def(
      "getSolution",
      [](PyModel& self, std::size_t idx) { return View<ISolution>{self.idleModel().getSolution(idx)}; },
      "Get solution", py::arg("idx") = 0, ref);
  cls.def(
      "getSolutions",
      [](PyModel& self) {
        ViewList<ISolution> out;
        // The loop variable has to be a reference: the address of a copy would dangle after the
        // iteration.
        for (const ISolution& s : self.idleModel().getSolutions()) out.ptrs.push_back(&s);
        return out;
      },
      "Get solutions", ref);

  auto defItems = [&](const char* name, const char* doc, auto items) {
    cls.def_property_readonly(
        name,
        [items](const PyModel& self) {
          const auto& queue = items(self.model());
          using T = typename std::decay_t<decltype(queue)>::value_type;
          ViewList<T> out;
          out.ptrs.reserve(queue.size());
          for (const T& x : queue) out.ptrs.push_back(&x);
          return out;
        },
        doc, ref);
  };
  // The const auto& return type matters here and below: without it the lambda would return a copy
  // of the container, and the views would point into that copy after its end.
  defItems("graphs", "Get graphs", [](const IModel& model) -> const auto& { return model.graphs(); });
  defItems("subproblems", "Get subproblems",
           [](const IModel& model) -> const auto& { return model.subproblems(); });
  defItems("variables", "Get variables",
           [](const IModel& model) -> const auto& { return model.variables(); });
  defItems("constraints", "Get constraints",
           [](const IModel& model) -> const auto& { return model.constraints(); });

  cls.def(
      "__iadd__",
      [](PyModel& self, Arg<IConstraint> c) -> PyModel& {
        // Needs the Python object, which Arg supplies, to follow its keep-alive links, and runs
        // before the model changes.
        checkBuiltIn(self, c.obj);
        self.idleModel() += *c;
        // Python rebinds the left-hand name to this result, and pybind11 finds the existing Model
        // object for it.
        return self;
      },
      "Operator iadd", ref);
  cls.def(
      "__iadd__",
      [](PyModel& self, const py::tuple& operand) -> PyModel& {
        self.addConstraintTuple(operand);
        return self;
      },
      "Operator iadd", ref);
  cls.def("__repr__", [](const PyModel&) { return std::string("<ravlen.Model>"); });
}

}  // namespace ravlen::python
