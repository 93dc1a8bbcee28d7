#ifndef TIDEWISE_ENTRY_USUAL_SPLIT_H
#define TIDEWISE_ENTRY_USUAL_SPLIT_H

#include <Rcpp.h>

namespace tidewise {
namespace entry {

// glide_shap()'s usual call in one step (the arguments of glide_shap(),
// then the response's name as its user wrote it, and `words`, the list of
// R's record_names, na_reason_names and weights_text): NULL unless
// glide::usual_split_call() finds it usual, else the result glide_shap()
// returns, record and class included. Where R warns about the NA windows
// (singular or ill-conditioned ones, or every window NA), a list of that
// result and the reason code of every window instead, for R to word the
// warning. The computation is that of _tidewise_glide_players.
SEXP usual_split(SEXP x, SEXP y, SEXP width, SEXP weights, SEXP intercept,
                 SEXP min_obs, SEXP complete_obs, SEXP mark_na, SEXP online,
                 SEXP row_weights, SEXP singular, SEXP groups, SEXP always,
                 SEXP owen, SEXP method, SEXP response, SEXP words);

}  // namespace entry
}  // namespace tidewise

#endif  // TIDEWISE_ENTRY_USUAL_SPLIT_H
