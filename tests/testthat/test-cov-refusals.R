# cov_importance() and cov_dominance() refuse what is not a set of
# covariance matrices with a response, naming the matrix and what is wrong.

test_that("every refusal names the matrix or argument and says what is wrong", {
  S <- cov_fixture(4)
  asymmetric <- S
  asymmetric[2, 3] <- asymmetric[2, 3] + 1e-6
  indefinite <- S
  indefinite[2, 3] <- indefinite[3, 2] <- 10 * sqrt(S[2, 2] * S[3, 3])
  constant <- S
  constant[1, ] <- constant[, 1] <- 0
  with_na <- S
  with_na[4, 2] <- NA
  renamed <- S
  dimnames(renamed) <- list(c("y", "a", "b", "z"), c("y", "a", "b", "z"))
  cases <- list(
    list(S = "S", response = "y",
         message = "'S' must be a covariance or correlation matrix, a k x k x T array or a list of k x k matrices, not a character vector"),
    list(S = list(), response = "y", message = "'S' holds no matrices"),
    list(S = array(0, c(4, 4, 0)), response = "y",
         message = "'S' holds no matrices"),
    list(S = S[, 1:3], response = "y",
         message = "'S' is 4 x 3, but must be square"),
    list(S = list(S, S[1:3, 1:3]), response = "y",
         message = "S[[2]] is 3 x 3, but the first matrix of 'S' is 4 x 4"),
    list(S = list(a = S, b = "x"), response = "y",
         message = "S[[\"b\"]] must be a numeric matrix, not a character vector"),
    list(S = S[1, 1, drop = FALSE], response = 1,
         message = "'S' is 1 x 1, but needs a row and column for the response and at least one for a regressor"),
    list(S = list(S, asymmetric), response = "y",
         message = "S[[2]] is not symmetric: entries [2, 3] and [3, 2] differ by 1e-06"),
    list(S = array(c(S, indefinite), c(4, 4, 2),
                   dimnames = list(colnames(S), colnames(S), NULL)),
         response = "y",
         message = sprintf("slice 2 of 'S' is not positive semidefinite: its smallest eigenvalue is %s, its largest %s",
                           format(min(eigen(indefinite)$values), digits = 3),
                           format(max(eigen(indefinite)$values), digits = 3))),
    list(S = constant, response = "y",
         message = "'S' gives the response a variance of 0: it must be positive"),
    list(S = list(x = S, w = with_na), response = "y",
         message = "S[[\"w\"]] has a non-finite entry, NA, in row 4, column 2"),
    list(S = list(S, renamed), response = "y",
         message = "S[[2]] names its rows and columns differently from the first matrix of 'S'"),
    list(S = `dimnames<-`(S, list(NULL, c("y", "a", "a", "c"))), response = "y",
         message = "'S' names two rows and columns \"a\": each needs a name of its own"),
    list(S = `dimnames<-`(S, list(NULL, c("y", "a", NA, "c"))), response = "y",
         message = "row and column 3 of 'S' has no name: name every row and column, or none"),
    list(S = S, response = "q",
         message = "'response' is \"q\", which names no row and column of 'S'"),
    list(S = S, response = 5,
         message = "'response' is 5, but 'S' has 4 rows and columns"),
    list(S = S, response = c(1, 2),
         message = "'response' must be the name or index of a row and column of 'S', not a numeric vector of length 2"),
    list(S = S, response = "y", index = 1:2,
         message = "'index' must have one element per matrix of 'S' (1), not a numeric vector of length 2"),
    list(S = S, response = "y", groups = list(g = c("a", "q")),
         message = "group \"g\" names regressor \"q\", which is not a regressor of 'S'"),
    list(S = S, response = "y", always = 4,
         message = "'always' has index 4, but 'S' has 3 regressors"),
    list(S = S, response = "y", groups = "a",
         message = "'groups' must be a named list of regressor names or indices of 'S'"),
    list(S = S, response = "y", type = "pratt",
         message = "'type' must be \"lmg\" (the Shapley split of R-squared), the one measure supported, not the string \"pratt\""),
    list(S = S, response = "y", singular = "zero",
         message = "'singular' must be \"drop\" or \"na\", not the string \"zero\""),
    list(S = S, response = "y", method = "sample", owen = TRUE,
         groups = list(g = c("a", "b")),
         message = "owen = TRUE needs method = \"exact\""),
    list(S = S, response = "y", always = c("a", "b", "c"),
         message = "every regressor of 'S' is in 'always': at least one must be left to split R-squared among")
  )
  for (case in cases) {
    message <- case$message
    case$message <- NULL
    expect_error(do.call(cov_importance, case), message, fixed = TRUE,
                 label = message)
  }
  expect_error(cov_dominance(S, "y", groups = list(g = "q")),
               "group \"g\" names regressor \"q\", which is not a regressor of 'S'",
               fixed = TRUE)
  expect_error(cov_dominance(cov_fixture(23), "y"),
               "there are 22 players (groups and single columns outside 'always'), but dominance statistics support at most 20: combine columns into groups",
               fixed = TRUE)
})

test_that("a matrix symmetric and semidefinite to rounding is taken", {
  S <- cov_fixture(5)
  nudged <- S
  nudged[2, 3] <- nudged[2, 3] * (1 + 1e-12)
  expect_equal(split_values(cov_importance(nudged, "y")),
               split_values(cov_importance(S, "y")), tolerance = 1e-9)
  # a regressor repeated: semidefinite, with eigenvalues of rounding size
  repeated <- cbind(S, S[, 2])
  repeated <- rbind(repeated, repeated[2, ])
  dimnames(repeated) <- list(c(colnames(S), "a2"), c(colnames(S), "a2"))
  expect_equal(sum(cov_importance(repeated, "y")),
               sum(cov_importance(S, "y")), tolerance = 1e-10)
})
