\name{tidewise-package}
\alias{tidewise-package}
\alias{tidewise}
\docType{package}
\title{Shapley Decomposition of Moving-Window Regression R-Squared}
\description{
Over a moving window ending at every row of a time series, \pkg{tidewise}
splits the R-squared of a weighted least-squares regression into the share
of each regressor, by Shapley values over all subsets of the regressors
(exact for up to 30 regressors or groups, sampled beyond).
\code{\link{glide_shap}} computes the contributions (formula or matrix
interface), \code{\link{glide_dominance}} the dominance statistics,
\code{\link{glide_shap_boot}} bootstrap standard errors and intervals,
\code{\link{glide_shap_future}} the same split in blocks over the workers of
a \pkg{future} plan, \code{\link{glide_lm}} the regression itself,
window by window, and \code{\link{cov_importance}} the split from
covariance matrices instead of data. Every result has the methods of \link{glide-results}.
Start with \code{vignette("tidewise", package = "tidewise")}.
}
\keyword{package}
