/*
 * Keeps pool indices paired with model ids in hash maps and with LP positions in vectors, each
 * pairing stored once per direction. The add methods write both directions, and the lookups read
 * one of them. Lookups that need a mapped key assert it, while the find and exists forms report a
 * missing one. Removing an LP entry overwrites it with a marker and leaves the model id maps
 * alone.
 */
#include "master/data_mapper.hpp"

namespace ravlen {
namespace {

template <class V, class T>
void put(std::vector<V>& v, std::size_t i, T value, V none) {
  // Grows only as far as needed and fills the gap with the marker: writing index 5 into a vector
  // of size 2 gives size 6, with 2 to 4 reading as unmapped.
  if (i >= v.size()) v.resize(i + 1, none);
  v[i] = static_cast<V>(value);
}

}  // namespace

void DataMapper::addVarIdColIndex(model::VariableId id, unsigned c) {
  varToCol_[id] = c;
  colToVar_[c] = id;
}

void DataMapper::addConIdRowIndex(model::ConstraintId id, unsigned r) {
  conToRow_[id] = r;
  rowToCon_[r] = id;
}

void DataMapper::addLpColColIndices(int lpCol, unsigned c) {
  // Must hold before the cast below, which would turn a negative position into a huge index.
  assert(lpCol >= 0);
  put(lpColToCol_, static_cast<std::size_t>(lpCol), c, kNone);
  put(colToLpCol_, c, lpCol, -1);
}

void DataMapper::addLpRowRowIndices(int lpRow, unsigned r) {
  assert(lpRow >= 0);
  put(lpRowToRow_, static_cast<std::size_t>(lpRow), r, kNone);
  put(rowToLpRow_, r, lpRow, -1);
}

unsigned DataMapper::varIdToColIndex(model::VariableId id) const {
  auto it = varToCol_.find(id);
  assert(it != varToCol_.end());
  return it->second;
}

model::VariableId DataMapper::colIndexToVarId(unsigned c) const {
  auto it = colToVar_.find(c);
  assert(it != colToVar_.end());
  return it->second;
}

unsigned DataMapper::conIdToRowIndex(model::ConstraintId id) const {
  auto it = conToRow_.find(id);
  assert(it != conToRow_.end());
  return it->second;
}

model::ConstraintId DataMapper::rowIndexToConId(unsigned r) const {
  auto it = rowToCon_.find(r);
  assert(it != rowToCon_.end());
  return it->second;
}

std::optional<model::ConstraintId> DataMapper::findRowIndexToConId(unsigned r) const {
  auto it = rowToCon_.find(r);
  if (it == rowToCon_.end()) return std::nullopt;
  return it->second;
}

unsigned DataMapper::lpColIndexToColIndex(int lpCol) const {
  // With NDEBUG the check is gone, so the caller must know that the column is mapped.
  assert(findLpColIndexToColIndex(lpCol).has_value());
  return lpColToCol_[static_cast<std::size_t>(lpCol)];
}

int DataMapper::colIndexToLpColIndex(unsigned c) const {
  assert(findColIndexToLpColIndex(c).has_value());
  return colToLpCol_[c];
}

unsigned DataMapper::lpRowIndexToRowIndex(int lpRow) const {
  assert(lpRow >= 0 && static_cast<std::size_t>(lpRow) < lpRowToRow_.size() && lpRowToRow_[lpRow] != kNone);
  return lpRowToRow_[static_cast<std::size_t>(lpRow)];
}

int DataMapper::rowIndexToLpRowIndex(unsigned r) const {
  assert(rowIndexToLpRowIndexExists(r));
  return rowToLpRow_[r];
}

std::optional<int> DataMapper::findColIndexToLpColIndex(unsigned c) const {
  // An index past the end was never mapped and counts the same as a stored -1.
  if (c >= colToLpCol_.size() || colToLpCol_[c] < 0) return std::nullopt;
  return colToLpCol_[c];
}

std::optional<unsigned> DataMapper::findLpColIndexToColIndex(int lpCol) const {
  // The sign test comes first because the cast would hide a negative position.
  if (lpCol < 0 || static_cast<std::size_t>(lpCol) >= lpColToCol_.size() || lpColToCol_[lpCol] == kNone)
    return std::nullopt;
  return lpColToCol_[static_cast<std::size_t>(lpCol)];
}

bool DataMapper::rowIndexToLpRowIndexExists(unsigned r) const { return r < rowToLpRow_.size() && rowToLpRow_[r] >= 0; }

void DataMapper::removeLpColumnOnly(int lpCol) {
  // Nothing shifts: later positions keep their entries, and the pool column still names its old
  // position.
  if (lpCol >= 0 && static_cast<std::size_t>(lpCol) < lpColToCol_.size()) lpColToCol_[lpCol] = kNone;
}

void DataMapper::removeLpColumn(int lpCol, unsigned c) {
  removeLpColumnOnly(lpCol);
  // Clears c's entry whatever position it holds, so lpCol and c must be partners.
  if (c < colToLpCol_.size()) colToLpCol_[c] = -1;
}

void DataMapper::removeLpRowOnly(int lpRow) {
  if (lpRow >= 0 && static_cast<std::size_t>(lpRow) < lpRowToRow_.size()) lpRowToRow_[lpRow] = kNone;
}

void DataMapper::removeLpRow(int lpRow, unsigned r) {
  removeLpRowOnly(lpRow);
  if (r < rowToLpRow_.size()) rowToLpRow_[r] = -1;
}

}  // namespace ravlen
