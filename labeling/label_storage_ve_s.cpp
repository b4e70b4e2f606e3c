// The label storages of one layout, with std::vector rows (bucket solver)
// and std::deque rows (push solver).
#include "labeling/label_storage_impl.hpp"

namespace ravlen {

template class LabelStorage<LayoutVE_S::Label, LayoutVE_S::HardRules, LayoutVE_S::DominanceTypes,
                            std::vector>;
template class LabelStorage<LayoutVE_S::Label, LayoutVE_S::HardRules, LayoutVE_S::DominanceTypes, std::deque>;

}  // namespace ravlen
