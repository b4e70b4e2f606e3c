#pragma once

#include <memory>
#include <vector>

#include "model/items.hpp"

namespace ravlen {

// A coefficient paired with one item: a VariableId, a SubproblemId, or a
// copy of a whole IVertex or IEdge record.
template <class T>
struct ITerm {
  double coef;
  T item;
};

// A linear combination of model items plus a constant.
//
// An Expression is a BUILDER, not a value. It is a shared handle to one
// Expression::Data; copying the handle shares the data, and the operators
// change the data of their Expression operands in place, even through a
// const reference:
//   - e + x, e - x, x + e  append to e's data and return a second handle to
//     it ("shares": e stays valid and sees the new term);
//   - e + d, e - d, e * d, d + e, d - e, d * e, e + f, e - f, x - e  change
//     e's data and move it into the result ("takes": e is left invalid);
//   - e += f, e -= f  append f to e, which stays valid;
//   - e <= ..., e >= ..., e == ...  take e's data into the constraint;
//   - f on the right of e + f, e - f or a comparison is only read.
// So `r = e + x` changes e too, and `r = e + 1` leaves e invalid. Use
// clone() for an independent copy. Terms are only appended, never merged:
// x + x holds two terms; equal items are merged when a constraint is made.
//
// Any operation on an invalid handle other than isValid, moveData, copying,
// assignment and destruction throws std::domain_error ("Cannot clone invalid
// Expression" for clone, "Cannot use invalid Expression" otherwise) before it
// changes anything.
class Expression {
 public:
  struct Data {
    std::vector<ITerm<VariableId>> masterExpr;
    std::vector<ITerm<SubproblemId>> subproblemExpr;
    std::vector<ITerm<IVertex>> vertexTerms;
    std::vector<ITerm<IEdge>> edgeTerms;
    double constant = 0.0;

    Data() = default;
    Data(std::vector<ITerm<VariableId>> masterExpr, std::vector<ITerm<SubproblemId>> subproblemExpr,
         std::vector<ITerm<IVertex>> vertexTerms, std::vector<ITerm<IEdge>> edgeTerms,
         double constant);
    explicit Data(std::vector<ITerm<VariableId>> terms);
    explicit Data(std::vector<ITerm<SubproblemId>> terms);
    explicit Data(std::vector<ITerm<IVertex>> terms);
    explicit Data(std::vector<ITerm<IEdge>> terms);
    explicit Data(double constant);
  };

  // Empty while the handle is invalid (its data was taken).
  mutable std::shared_ptr<Data> data;

  Expression();                   // new data: no terms, constant 0
  Expression(double constant);    // new data: no terms, the constant
  Expression(const IVariable& x); // new data with the single term {1.0, x}
  Expression(const ISubproblem& x);
  Expression(const IVertex& x);
  Expression(const IEdge& x);
  // New data holding the four lists (taken over) and the constant.
  Expression(std::vector<ITerm<VariableId>>&& masterExpr,
             std::vector<ITerm<SubproblemId>>&& subproblemExpr,
             std::vector<ITerm<IVertex>>&& vertexTerms, std::vector<ITerm<IEdge>>&& edgeTerms,
             double constant);
  // A handle to the given data (possibly empty).
  explicit Expression(std::shared_ptr<Data> data);

  bool isValid() const noexcept { return data != nullptr; }

  // An independent copy: new data with copies of the four lists and the constant.
  Expression clone() const;

  // e + x, e - x: append {+-1.0, x}; the result shares e's data.
#define RAVLEN_DECLARE_EXPR_ITEM_(Y)        \
  Expression operator+(const Y& rhs) const; \
  Expression operator-(const Y& rhs) const;
  RAVLEN_ITEM_KINDS(RAVLEN_DECLARE_EXPR_ITEM_)
#undef RAVLEN_DECLARE_EXPR_ITEM_

  // e + d, e - d, e * d: change the constant or scale everything; take e.
  Expression operator+(double d) const;
  Expression operator-(double d) const;
  Expression operator*(double d) const;
  // e + f, e - f: append f's terms (negated for -) and constant; take e.
  Expression operator+(const Expression& rhs) const;
  Expression operator-(const Expression& rhs) const;
  // e = e + f, e = e - f, with e keeping its own (changed) data; f unchanged.
  Expression& operator+=(const Expression& rhs);
  Expression& operator+=(Expression&& rhs);
  Expression& operator-=(const Expression& rhs);
  Expression& operator-=(Expression&& rhs);

  RAVLEN_DECLARE_COMPARISON_MEMBERS
};

// A new handle that takes over e's data; e's handle is left empty.
Expression moveData(const Expression& e);

// d * x, d + x, d - x for every item kind: new expressions.
#define RAVLEN_DECLARE_FREE_ITEM_ARITHMETIC_(Y)  \
  Expression operator*(double d, const Y& rhs);  \
  Expression operator+(double d, const Y& rhs);  \
  Expression operator-(double d, const Y& rhs);
RAVLEN_ITEM_KINDS(RAVLEN_DECLARE_FREE_ITEM_ARITHMETIC_)
#undef RAVLEN_DECLARE_FREE_ITEM_ARITHMETIC_

// d * e, d + e, d - e (= (-1 * e) + d): take e.
Expression operator*(double d, const Expression& rhs);
Expression operator+(double d, const Expression& rhs);
Expression operator-(double d, const Expression& rhs);

}  // namespace ravlen
