#pragma once

namespace vireo {

// Registers the chart viewer's components and its automation steps and dump.
void registerChartComponents();

}  // namespace vireo
