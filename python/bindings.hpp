#pragma once

// Shared pieces of the ravlen module: the Python-facing model, the view
// casters that tie objects pointing into a model to that model's storage,
// and the registration functions of the class families.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/constraint.hpp"
#include "model/expression.hpp"
#include "model/items.hpp"
#include "model/model.hpp"

namespace ravlen::python {

namespace py = pybind11;

// The object behind Python's Model. It owns the current IModel through a
// capsule (the anchor): every view into that model keeps the anchor alive,
// so views survive `del model`, and read() swaps in a freshly read IModel
// while the old one lives on for as long as views of it exist.
class PyModel {
 public:
  PyModel();
  PyModel(const PyModel&) = delete;
  PyModel& operator=(const PyModel&) = delete;

  IModel& model() const noexcept { return *model_; }
  // The model for a member that changes it or reads its solver: refused
  // with std::runtime_error (RuntimeError) while solve runs, which it does
  // without the interpreter lock, so that another thread could reach it.
  IModel& idleModel() const;
  py::handle anchor() const noexcept { return anchor_; }

  IGraph& addGraph(const py::list& edges, const py::list& edgeCosts, const py::list& vertexCosts,
                   const py::list& resources, IGraph::PathSense pathSense);
  ISubproblem& addSubproblem(const IGraph& graph, uint32_t source, uint32_t target, double obj, double lb,
                             double ub, IVariable::Domain domain, std::vector<IRule> feasibilityRules,
                             std::vector<IRule> updateRules);
  ISubproblem& addSubproblemWithRuleTuple(const IGraph& graph, uint32_t source, uint32_t target, double obj,
                                          double lb, double ub, IVariable::Domain domain,
                                          const py::tuple& rules);
  IConstraint& addConstraint(const py::list& terms, IConstraint::Sense sense, double rhs, bool lazy);
  void addConstraints(const py::iterable& constraints);
  void addConstraintTuple(const py::tuple& operand);
  void read(std::string_view path);
  // IModel::solve without the interpreter lock. Python's own SIGINT
  // handler still runs, with the lock, once the solve (stopped by the
  // signal) has returned: by default it raises KeyboardInterrupt.
  bool solve();

 private:
  IModel* model_ = nullptr;  // owned by anchor_
  py::object anchor_;
  // Read and written with the interpreter lock held.
  bool solving_ = false;
};

// Text forms of enumeration letters; each throws std::invalid_argument.
IVariable::Domain readDomain(std::string_view text);
IGraph::PathSense readPathSense(std::string_view text);
// Appends the rules of a Python list of rule tuples.
void readRules(bool update, const py::list& rules, std::vector<IRule>& out);
// A list as is, or any other iterable copied into a new list.
py::list asList(py::handle object);

// Terms of master variables or subproblems as (coefficient, id) pairs: the
// module has no class for these terms.
using IdTerms = std::vector<std::pair<double, uint32_t>>;
template <ModelId Id>
IdTerms idTerms(const std::vector<ITerm<Id>>& terms) {
  IdTerms out;
  out.reserve(terms.size());
  for (const auto& t : terms) out.emplace_back(t.coef, idValue(t.item));
  return out;
}

inline std::string idText(uint32_t value) { return std::to_string(value); }
template <ModelId Id>
std::string idText(Id id) {
  return std::to_string(idValue(id));
}

// A non-owning result that refers into a model's storage (null gives None).
template <class T>
struct View {
  const T* ptr;
};
// A new list of such results.
template <class T>
struct ViewList {
  std::vector<const T*> ptrs;
};
// A new list of owned copies that still point into a model (paths and
// variable values of a solution): each element keeps its parent alive.
template <class T>
struct TiedList {
  std::vector<T> values;
};

// What a view made by a call on `parent` must keep alive: the current
// model's anchor for a Model, else the parent object itself.
py::handle ownerOf(py::handle parent);
// Makes nurse keep patient alive, once per new Python object.
void tie(const py::object& nurse, py::handle patient);

// The name of the capsule that owns a model (its anchor).
inline constexpr const char* kAnchorName = "ravlen.model";

// The anchor of the model an object belongs to, found through the objects
// it keeps alive: every item object, and every expression or constraint
// built from items, keeps its model's anchor alive, directly or through the
// object it came from. Null for an object of no model (an expression
// without items).
py::handle anchorOf(py::handle object);
// The anchor that operands combined into one expression or constraint
// share (null when none has one); std::invalid_argument naming the operand
// when two belong to different models.
py::handle commonAnchor(py::handle a, py::handle b);
// Operands without a model that took items in place join the anchor's.
void adopt(py::handle anchor, py::handle operand);
// std::invalid_argument naming the item unless it is one of this model now
// (an item of another model, or of this one before a read, is not).
void checkItemOf(const PyModel& model, py::handle item);
// The same for an expression or constraint; one without items passes.
void checkBuiltIn(const PyModel& model, py::handle object);

// An argument of a bound function that also gives its Python object; its
// signature text is that of T.
template <class T>
struct Arg {
  const T* ptr = nullptr;
  py::handle obj;
  const T& operator*() const { return *ptr; }
};
// A new object tied to the object it was read from (the parent).
template <class T>
struct Tied {
  T value;
};
// A new object tied to a model's anchor, when there is one.
template <class T>
struct InModel {
  T value;
  py::handle anchor;
};

// Registration of the class families, called in the module's class order.
void registerVertex(py::module_& m);
void registerEdge(py::module_& m);
void registerResource(py::module_& m);
void registerGraph(py::module_& m);
void registerVariable(py::module_& m);
void registerRule(py::module_& m);
void registerSubproblem(py::module_& m);
void registerExpression(py::module_& m);
void registerSum(py::module_& m);
void registerConstraint(py::module_& m);
void registerIdsAndTerms(py::module_& m);
void registerModelFiles();
void registerSolutions(py::module_& m);
void registerModel(py::module_& m);

}  // namespace ravlen::python

namespace pybind11::detail {

template <class T>
struct type_caster<ravlen::python::Arg<T>> {
  using Value = ravlen::python::Arg<T>;
  static constexpr auto name = make_caster<T>::name;
  bool load(handle src, bool convert) {
    if (!inner_.load(src, convert)) return false;
    value_.ptr = &cast_op<const T&>(inner_);
    value_.obj = src;
    return true;
  }
  operator Value&() { return value_; }
  template <typename>
  using cast_op_type = Value&;

 private:
  make_caster<T> inner_;
  Value value_;
};

template <class T>
struct type_caster<ravlen::python::Tied<T>> {
  static constexpr auto name = make_caster<T>::name;
  static handle cast(ravlen::python::Tied<T>&& v, return_value_policy, handle parent) {
    object o = reinterpret_steal<object>(make_caster<T>::cast(std::move(v.value), return_value_policy::move, {}));
    if (!o) return handle();
    ravlen::python::tie(o, parent);
    return o.release();
  }
};

template <class T>
struct type_caster<ravlen::python::InModel<T>> {
  static constexpr auto name = make_caster<T>::name;
  static handle cast(ravlen::python::InModel<T>&& v, return_value_policy, handle) {
    object o = reinterpret_steal<object>(make_caster<T>::cast(std::move(v.value), return_value_policy::move, {}));
    if (!o) return handle();
    if (v.anchor) ravlen::python::tie(o, v.anchor);
    return o.release();
  }
};

template <class T>
struct type_caster<ravlen::python::View<T>> {
  static constexpr auto name = make_caster<T>::name;
  static handle cast(const ravlen::python::View<T>& v, return_value_policy, handle parent) {
    if (v.ptr == nullptr) return none().release();
    object o =
        reinterpret_steal<object>(make_caster<const T*>::cast(v.ptr, return_value_policy::reference, {}));
    if (!o) return handle();  // the Python error is set
    ravlen::python::tie(o, ravlen::python::ownerOf(parent));
    return o.release();
  }
};

template <class T>
struct type_caster<ravlen::python::ViewList<T>> {
  static constexpr auto name = const_name("list[") + make_caster<T>::name + const_name("]");
  static handle cast(const ravlen::python::ViewList<T>& v, return_value_policy, handle parent) {
    const handle owner = ravlen::python::ownerOf(parent);
    list result(v.ptrs.size());
    for (std::size_t i = 0; i < v.ptrs.size(); ++i) {
      object o = reinterpret_steal<object>(
          make_caster<const T*>::cast(v.ptrs[i], return_value_policy::reference, {}));
      if (!o) return handle();
      ravlen::python::tie(o, owner);
      PyList_SET_ITEM(result.ptr(), static_cast<ssize_t>(i), o.release().ptr());
    }
    return result.release();
  }
};

template <class T>
struct type_caster<ravlen::python::TiedList<T>> {
  static constexpr auto name = const_name("list[") + make_caster<T>::name + const_name("]");
  static handle cast(ravlen::python::TiedList<T>&& v, return_value_policy, handle parent) {
    list result(v.values.size());
    for (std::size_t i = 0; i < v.values.size(); ++i) {
      object o = reinterpret_steal<object>(
          make_caster<T>::cast(std::move(v.values[i]), return_value_policy::move, {}));
      if (!o) return handle();
      ravlen::python::tie(o, parent);
      PyList_SET_ITEM(result.ptr(), static_cast<ssize_t>(i), o.release().ptr());
    }
    return result.release();
  }
};

}  // namespace pybind11::detail
