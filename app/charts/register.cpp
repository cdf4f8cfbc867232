#include "charts/register.h"

namespace vireo {

void registerChartComponents() {}

}  // namespace vireo
