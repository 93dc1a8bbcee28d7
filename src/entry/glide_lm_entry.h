#ifndef TIDEWISE_ENTRY_GLIDE_LM_ENTRY_H
#define TIDEWISE_ENTRY_GLIDE_LM_ENTRY_H

#include <Rcpp.h>

// The routine behind glide_lm(): the arguments of _tidewise_glide_shap,
// then the name of a regressor given as a vector, the weights of the rows
// (NULL for none) and whether a window with dependent regressors is fitted
// on the others (TRUE) or NA.
extern "C" SEXP _tidewise_glide_lm(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                                   SEXP weightsSEXP, SEXP interceptSEXP,
                                   SEXP min_obsSEXP, SEXP complete_obsSEXP,
                                   SEXP mark_naSEXP, SEXP onlineSEXP,
                                   SEXP x_nameSEXP, SEXP row_weightsSEXP,
                                   SEXP drop_dependentSEXP);

#endif  // TIDEWISE_ENTRY_GLIDE_LM_ENTRY_H
