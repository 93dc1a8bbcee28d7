\name{tidewise-package}
\alias{tidewise-package}
\alias{tidewise}
\docType{package}
\title{Shapley Decomposition of Moving-Window Regression R-Squared}
\description{
Over a moving window ending at every row of a time series, \pkg{tidewise}
splits the R-squared of a weighted least-squares regression into the share
of each regressor, by Shapley values over all subsets of the regressors.
\code{\link{glide_shap}} computes the contributions (formula or matrix
interface), \code{\link{plot_contributions}} draws them over time, and
\code{\link{glide_shap_future}} spreads many response columns over the
workers of a \pkg{future} plan. \code{\link{glide_shap_boot}} adds
bootstrap standard errors and intervals to every contribution, and
\code{\link{glide_dominance}} the dominance statistics.
\code{\link{glide_lm}} returns the regression itself, window by window:
coefficients, standard errors and R-squared.
}
\keyword{package}
