#ifndef TIDEWISE_SUBSETS_SUBSETS_H
#define TIDEWISE_SUBSETS_SUBSETS_H

// The subsets engine: every coalition of a window's players, its R-squared
// for every response, and the value rules that turn those into one number
// per player. Plain C++ on a window's cross-products; nothing here knows R.
// What other subsystems use of it; each part is declared beside its source.

#include "subsets/block_tree.h"     // BlockSubsetTree, eliminate_block()
#include "subsets/cholesky.h"       // cholesky_factor(), forward_solve()
#include "subsets/keyed_stream.h"   // KeyedStream
#include "subsets/lane_block_tree.h"  // LaneBlockTree
#include "subsets/lane_tree.h"      // LaneTree, simd_lanes_wanted()
#include "subsets/order_sampler.h"  // OrderSampler
#include "subsets/spanned_tree.h"   // SpannedTree, shapley_from_table()
#include "subsets/subset_tree.h"    // SubsetTree
#include "subsets/value_rules.h"    // ShapleyFold, OwenWeights, Dominance

#endif  // TIDEWISE_SUBSETS_SUBSETS_H
