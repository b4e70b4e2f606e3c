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

 private:
  IModel* model_ = nullptr;  // owned by anchor_
  py::object anchor_;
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
