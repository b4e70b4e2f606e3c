// The label storages of one layout, with std::vector rows (bucket solver)
// and std::deque rows (push solver).
#include "labeling/label_storage_impl.hpp"

namespace ravlen {

template class LabelStorage<LayoutGeneral::Label, LayoutGeneral::HardRules, LayoutGeneral::DominanceTypes,
                            std::vector>;
template class LabelStorage<LayoutGeneral::Label, LayoutGeneral::HardRules, LayoutGeneral::DominanceTypes,
                            std::deque>;

}  // namespace ravlen
