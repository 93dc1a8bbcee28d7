\name{tidewise-package}
\alias{tidewise-package}
\alias{tidewise}
\docType{package}
\title{Shapley Decomposition of Moving-Window Regression R-Squared}
\description{
Over a moving window ending at every row of a time series, \pkg{tidewise}
splits the R-squared of a weighted least-squares regression into the share
of each regressor, by Shapley values over all subsets of the regressors. See
\code{\link{glide_shap}}.
}
\keyword{package}
