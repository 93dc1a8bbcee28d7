# cov_importance() and cov_dominance(): the split of a window's covariance
# matrix is glide_shap()'s split of the window, for every kind of player;
# the values match brute force over coalitions solved from the matrix and
# the peers given the same matrix; a correlation matrix gives what its
# covariance gives; rows are named and dated as asked.

# Windows of weighted data and their covariance matrices, a k x k x T array
# named by the window's last row.
cov_windows <- function(n = 70, width = 30, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * 5), n, 5, dimnames = list(NULL, c("a", "b", "c", "d", "e")))
  x[, "c"] <- x[, "c"] + 0.8 * x[, "a"]
  y <- drop(x %*% c(0.9, -0.5, 0.4, 0.2, -0.7)) + rnorm(n)
  weights <- 0.97^((width - 1):0)
  ends <- seq(width, n)
  matrices <- vapply(ends, function(i) {
    rows <- (i - width + 1):i
    stats::cov.wt(cbind(y = y[rows], x[rows, ]), wt = weights / sum(weights),
                  method = "ML")$cov
  }, matrix(0, 6, 6))
  dimnames(matrices) <- list(c("y", colnames(x)), c("y", colnames(x)),
                             as.character(ends))
  list(x = x, y = y, width = width, weights = weights, ends = ends,
       matrices = matrices)
}

cov_player_cases <- list(
  plain = list(),
  groups = list(groups = list(ac = c("a", "c"), de = c("d", "e"))),
  always = list(always = "b"),
  groups_always = list(groups = list(ac = c("a", "c")), always = "e"),
  owen = list(groups = list(ac = c("a", "c"), bd = c("b", "d")), owen = TRUE)
)

test_that("the split of each window's covariance matrix is glide_shap()'s split of the window", {
  fx <- cov_windows()
  for (case in names(cov_player_cases)) {
    args <- cov_player_cases[[case]]
    want <- do.call(glide_shap, c(list(fx$x, fx$y, fx$width,
                                       weights = fx$weights), args))
    got <- do.call(cov_importance, c(list(fx$matrices, "y"), args))
    expect_s3_class(got, "glide_split")
    expect_identical(rownames(got), as.character(fx$ends), label = case)
    expect_identical(colnames(got), colnames(want), label = case)
    shap_oracle_expect_close(split_values(got),
                             split_values(want)[fx$ends, , drop = FALSE],
                             1e-12, label = case)
    if (!is.null(args$always)) {
      expect_equal(attr(got, "r.squared.always"),
                   attr(want, "r.squared.always")[fx$ends], tolerance = 1e-12)
    }
  }
  dominance <- cov_dominance(fx$matrices, "y", groups = list(ac = c("a", "c")))
  want <- glide_dominance(fx$x, fx$y, fx$width, weights = fx$weights,
                          groups = list(ac = c("a", "c")))
  expect_s3_class(dominance, "glide_dominance")
  shap_oracle_expect_close(split_values(dominance$general),
                           split_values(want$general)[fx$ends, , drop = FALSE],
                           1e-12, label = "general")
  for (part in c("conditional", "complete")) {
    shap_oracle_expect_close(unclass(dominance[[part]]),
                             unclass(want[[part]])[fx$ends, , , drop = FALSE],
                             1e-12, label = part)
  }
})

test_that("values match brute force over coalitions solved from the matrix", {
  S <- cov_fixture(6)
  y <- 1
  members <- list(2, c(3, 5), 6)
  always <- 4
  table <- cov_oracle_table(S, y, members, always)
  got <- cov_importance(S, "y", groups = list(bd = c("b", "d")), always = "c")
  expect_equal(matrix(split_values(got), 1), shap_oracle_shapley(table),
               tolerance = 1e-12)
  expect_equal(attr(got, "r.squared.always"), table[1, 1], tolerance = 1e-12)
  expect_equal(sum(got) + table[1, 1], cov_oracle_rsq(S, y, 2:6),
               tolerance = 1e-12)

  columns <- as.list(2:6)
  table <- cov_oracle_table(S, y, columns)
  d <- cov_dominance(S, "y")
  expect_equal(unname(unclass(d$conditional)),
               players_oracle_conditional(table), tolerance = 1e-12)
  expect_equal(unname(unclass(d$complete)), players_oracle_complete(table),
               tolerance = 1e-12)
  expect_equal(unname(split_values(d$general)), shap_oracle_shapley(table),
               tolerance = 1e-12)

  owen <- cov_importance(S, "y", groups = list(bd = c("b", "d")), owen = TRUE)
  expect_equal(unname(split_values(owen)),
               players_oracle_owen(table, c(1, 2, 3, 2, 4)),
               tolerance = 1e-12)
})

test_that("a correlation matrix gives what its covariance matrix gives", {
  S <- cov_fixture(6, seed = 8)
  expect_equal(split_values(cov_importance(stats::cov2cor(S), "c")),
               split_values(cov_importance(S, "c")), tolerance = 1e-13)
  expect_equal(unclass(cov_dominance(stats::cov2cor(S), 3)$complete),
               unclass(cov_dominance(S, 3)$complete), tolerance = 1e-13)
})

test_that("the peers given the same matrix give the same split and dominance", {
  skip_without_peer("dominanceanalysis")
  skip_without_peer("relaimpo")
  R <- stats::cor(swiss)
  got <- cov_importance(R, "Fertility")
  lmg <- relaimpo::calc.relimp(R, type = "lmg", rela = FALSE)@lmg
  expect_equal(as.vector(split_values(got)), unname(lmg), tolerance = 1e-10)
  fit <- dominanceanalysis::lmWithCov(
    Fertility ~ Agriculture + Examination + Education + Catholic +
      Infant.Mortality, R)
  da <- dominanceanalysis::dominanceAnalysis(fit)
  d <- cov_dominance(R, "Fertility")
  expect_equal(as.vector(split_values(d$general)),
               unname(da$contribution.average$r2), tolerance = 1e-10)
  by_level <- as.matrix(da$contribution.by.level$r2[, -1])
  expect_equal(unname(t(unclass(d$conditional)[1, , ])), unname(by_level),
               tolerance = 1e-10)
})

test_that("dependent regressors add what their span adds, or give NA", {
  S <- cov_fixture(5, seed = 3)
  # a fifth regressor, the sum of two others
  k <- nrow(S)
  A <- diag(k + 1)[, 1:k]
  A[k + 1, c(2, 3)] <- 1
  dependent <- A %*% S %*% t(A)
  dimnames(dependent) <- list(c(colnames(S), "s"), c(colnames(S), "s"))
  got <- cov_importance(dependent, "y")
  expect_equal(sum(got), cov_oracle_rsq(S, 1, 2:5), tolerance = 1e-10)
  expect_identical(attr(got, "dropped"), 1L)
  table <- matrix(vapply(0:31, function(m) {
    inside <- c(2:6)[bitwAnd(m, 2^(0:4)) > 0]
    if (length(inside) == 0) return(0)
    qr_s <- qr(dependent[inside, inside, drop = FALSE], tol = 1e-9)
    kept <- inside[qr_s$pivot[seq_len(qr_s$rank)]]
    cov_oracle_rsq(dependent, 1, kept)
  }, 0), nrow = 1)
  expect_equal(unname(split_values(got)), shap_oracle_shapley(table),
               tolerance = 1e-10)
  expect_warning(na <- cov_importance(dependent, "y", singular = "na"),
                 paste("the result is NA for 1 of 1 matrices: their",
                       "regressors are linearly dependent, or too close to",
                       "it to be solved"),
                 fixed = TRUE)
  expect_true(all(is.na(na)))
  expect_identical(attr(na, "na.windows")[["singular"]], 1L)
})

test_that("sampled values estimate the exact split, with standard errors", {
  S <- cov_fixture(6, seed = 4)
  set.seed(1)
  sampled <- cov_importance(S, "y", method = "sample", tolerance = 0.001)
  exact <- cov_importance(S, "y")
  se <- attr(sampled, "std.error")
  expect_identical(dim(se), dim(split_values(exact)))
  expect_true(all(abs(split_values(sampled) - split_values(exact)) <=
                  4 * se + 1e-12))
  set.seed(1)
  expect_identical(cov_importance(S, "y", method = "sample", tolerance = 0.001),
                   sampled)
  # more players than the exact method takes
  big <- cov_fixture(33, seed = 2)
  expect_error(cov_importance(big, "y"),
               paste("there are 32 players (groups and single columns outside",
                     "'always'), but the exact method supports at most 30:",
                     "combine columns into groups, or use method = \"sample\""),
               fixed = TRUE)
  many <- cov_importance(big, "y", method = "sample", tolerance = 0.01,
                         max_permutations = 200)
  expect_equal(sum(many), cov_oracle_rsq(big, 1, 2:33), tolerance = 1e-10)
})

test_that("rows are named by the matrices or by 'index', or dated", {
  S <- cov_fixture(4)
  listed <- list(first = S, second = 2 * S, third = stats::cov2cor(S))
  got <- cov_importance(listed, "y")
  expect_identical(rownames(got), c("first", "second", "third"))
  expect_equal(unname(split_values(got))[1, ], unname(split_values(got))[2, ])
  expect_identical(rownames(cov_importance(unname(listed), "y")), NULL)
  # data frames, as cor() of a data frame's columns may come back
  framed <- cov_importance(lapply(listed, as.data.frame), "y")
  expect_identical(split_values(framed), split_values(got))
  expect_identical(rownames(cov_importance(listed, "y", index = c(5, 6, 7))),
                   c("5", "6", "7"))
  skip_if_not_installed("xts")
  days <- as.Date("2024-01-31") + 0:2
  dated <- cov_importance(listed, "y", index = days)
  expect_s3_class(dated, c("glide_split", "xts"))
  expect_identical(as.numeric(zoo::index(dated)), as.numeric(days))
  expect_equal(unname(as.matrix(split_values(dated))),
               unname(split_values(got)), ignore_attr = TRUE)
  d <- cov_dominance(listed, "y", index = days)
  expect_identical(attr(d$conditional, "time"), days)
  expect_s3_class(d$general, "xts")
})

test_that("unnamed matrices name the regressors x1, x2, ... and the response y", {
  S <- unname(cov_fixture(4))
  got <- cov_importance(S, 2)
  expect_identical(colnames(got), c("x1", "x2", "x3"))
  expect_identical(attr(got, "response"), "y")
  expect_equal(sum(got), cov_oracle_rsq(S, 2, c(1, 3, 4)), tolerance = 1e-12)
  expect_identical(colnames(cov_importance(S, 2, groups = list(g = 1:2))),
                   c("g", "x3"))
})

test_that("one thread and two give identical results, sampled ones too", {
  set.seed(21)
  matrices <- vapply(1:600, function(t) {
    z <- matrix(rnorm(30 * 9), 30, 9)
    stats::cov(z %*% diag(runif(9, 0.5, 2)))
  }, matrix(0, 9, 9))
  dimnames(matrices) <- list(c("y", letters[1:8]), c("y", letters[1:8]), NULL)
  for (method in c("exact", "sample")) {
    runs <- lapply(c("1", "2"), function(threads) {
      withr::with_envvar(c(RCPP_PARALLEL_NUM_THREADS = threads),
                         withr::with_seed(3, cov_importance(
                           matrices, "y", method = method, tolerance = 0.01)))
    })
    expect_identical(runs[[1]], runs[[2]], label = method)
  }
})
