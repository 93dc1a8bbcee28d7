# Groups of columns as players, controls in every model and Owen values:
# glide_shap() against brute force over coalitions of players, the sums the
# split must add up to, and the messages for every bad argument.

player_cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
  setup               layout        intercept weights     online min_obs
  pair               complete      TRUE      equal       TRUE   10
  pair               na_member     FALSE     exponential FALSE  9
  three_four         na_control    TRUE      exponential TRUE   9
  three_four         identical     TRUE      equal       FALSE  10
  single_and_control na_member     TRUE      exponential TRUE   9
  single_and_control na_control    FALSE     equal       TRUE   10
  single_and_control two_responses TRUE      equal       FALSE  9
  two_controls       complete      FALSE     exponential TRUE   10
  two_controls       na_control    TRUE      equal       TRUE   9
  two_controls       two_responses TRUE      exponential TRUE   9
  owen               complete      TRUE      equal       TRUE   10
  owen               na_member     FALSE     exponential FALSE  9
  owen               identical     TRUE      exponential TRUE   10
  owen               two_responses TRUE      equal       TRUE   9
")

# Brute-force values of one response: Shapley values of the players, or Owen
# values of the columns outside the controls, and the controls' R-squared.
oracle_values <- function(setup, x, y, weights, intercept, min_obs) {
  if (isTRUE(setup$owen)) {
    columns <- setdiff(seq_len(ncol(x)), setup$controls)
    unions <- vapply(columns, function(j) {
      which(vapply(setup$members, function(m) j %in% m, NA))
    }, 1L)
    table <- players_oracle_table(x, y, as.list(columns), setup$controls, 10,
                                  weights, intercept, min_obs)
    values <- players_oracle_owen(table, unions)
  } else {
    table <- players_oracle_table(x, y, setup$members, setup$controls, 10,
                                  weights, intercept, min_obs)
    values <- shap_oracle_shapley(table)
  }
  list(values = values, always = table[, 1], full = table[, ncol(table)])
}

test_that("groups, controls and Owen values match brute force over coalitions", {
  for (r in seq_len(nrow(player_cases))) {
    cs <- player_cases[r, ]
    label <- paste(names(cs), cs, sep = "=", collapse = ", ")
    setup <- player_setups[[cs$setup]]
    fx <- players_fixture(cs$layout)
    w <- player_weights(cs$weights)
    got <- suppressWarnings(glide_shap(
      fx$x, fx$y, 10, w, intercept = cs$intercept, min_obs = cs$min_obs,
      online = cs$online, groups = setup$groups, always = setup$always,
      owen = isTRUE(setup$owen), singular = "na"))
    ys <- if (is.matrix(fx$y)) list(fx$y[, 1], fx$y[, 2]) else list(fx$y)
    gots <- if (is.matrix(fx$y)) got else list(got)
    if (is.matrix(fx$y)) expect_named(got, colnames(fx$y))
    for (z in seq_along(ys)) {
      want <- oracle_values(setup, fx$x, ys[[z]], w, cs$intercept, cs$min_obs)
      # the fixture must leave fitted windows, and the identical columns
      # must leave some unfitted
      expect_gt(sum(!is.na(want$values[, 1])), 15, label = label)
      if (cs$layout == "identical") {
        expect_true(all(is.na(want$values[29:35, ])), label = label)
      }
      shap_oracle_expect_close(unclass(gots[[z]]), want$values, 1e-9,
                               label = label)
      always <- attr(gots[[z]], "r.squared.always")
      if (length(setup$controls) > 0) {
        fitted <- !is.na(want$values[, 1])
        expect_identical(is.na(always), !fitted, label = label)
        expect_lt(max(abs(always - want$always)[fitted]), 1e-9, label = label)
      } else {
        expect_null(always, label = label)
      }
    }
  }
})

test_that("the players' values add up to R-squared(all) - R-squared(always), and Owen values to their group's", {
  fx <- players_fixture("na_member")
  setup <- player_setups$owen
  full <- glide_lm(fx$x, fx$y, 10, min_obs = 9)$r.squared
  split <- glide_shap(fx$x, fx$y, 10, min_obs = 9, groups = setup$groups,
                      always = setup$always)
  owen <- glide_shap(fx$x, fx$y, 10, min_obs = 9, groups = setup$groups,
                     always = setup$always, owen = TRUE)
  fitted <- !is.na(split[, 1])
  expect_gt(sum(fitted), 30)
  expect_lt(max(abs(rowSums(split) + attr(split, "r.squared.always") -
                      full)[fitted]), 1e-12)
  expect_identical(colnames(split), c("a", "A", "B", "f"))
  expect_identical(colnames(owen), letters[1:6])
  by_group <- cbind(owen[, "a"], owen[, "b"] + owen[, "c"],
                    owen[, "d"] + owen[, "e"], owen[, "f"])
  expect_lt(max(abs(by_group - unclass(split))[fitted]), 1e-12)
  # the same controls' fit, read through another tree
  expect_equal(attr(owen, "r.squared.always"), attr(split, "r.squared.always"),
               tolerance = 1e-14)
})

test_that("one-column groups give the plain split; one group of all gives its Owen values the Shapley split", {
  fx <- players_fixture("na_member")
  plain <- glide_shap(fx$x, fx$y, 10, min_obs = 9)
  singles <- glide_shap(fx$x, fx$y, 10, min_obs = 9,
                        groups = list(a = "a", b = 2))
  expect_equal(unclass(singles), unclass(plain), tolerance = 1e-13)
  owen_singles <- glide_shap(fx$x, fx$y, 10, min_obs = 9,
                             groups = list(a = "a"), owen = TRUE)
  expect_equal(unclass(owen_singles), unclass(plain), tolerance = 1e-13)
  x <- fx$x[, 1:4]
  one_union <- glide_shap(x, fx$y, 10, min_obs = 9,
                          groups = list(all = 1:4), owen = TRUE)
  expect_equal(unclass(one_union), unclass(glide_shap(x, fx$y, 10, min_obs = 9)),
               tolerance = 1e-13)
})

test_that("groups keep the time index, work through the formula and by name or index alike", {
  skip_if_not_installed("xts")
  fx <- players_fixture("complete")
  days <- as.Date("2024-01-01") + 0:49
  xs <- xts::xts(fx$x, days)
  ys <- xts::xts(fx$y, days)
  got <- glide_shap(xs, ys, 10, groups = list(A = c("a", "b")), always = "g")
  expect_s3_class(got, "xts")
  expect_identical(as.numeric(zoo::index(got)), as.numeric(days))
  by_index <- glide_shap(fx$x, fx$y, 10, groups = list(A = 1:2), always = 7)
  expect_identical(unclass(zoo::coredata(got)), unclass(by_index)[, ],
                   ignore_attr = TRUE)
  frame <- data.frame(fx$x, y = fx$y)
  expect_identical(
    unrecorded(glide_shap(y ~ ., data = frame, width = 10,
                          groups = list(A = c("a", "b")), always = "g"), "response"),
    unrecorded(glide_shap(fx$x, fx$y, 10, groups = list(A = c("a", "b")),
                          always = "g"), "response"))
  tsx <- ts(fx$x, start = c(2000, 1), frequency = 12)
  got_ts <- glide_shap(tsx, fx$y, 10, groups = list(A = c("a", "b")))
  expect_identical(tsp(got_ts), tsp(tsx))
})

test_that("bad groups, always and owen arguments are refused with a message naming them", {
  fx <- players_fixture("complete")
  refusals <- list(
    list(list(groups = list(A = "nope")),
         "group \"A\" names column \"nope\", which is not a column of 'x'"),
    list(list(groups = list(A = 9)),
         "group \"A\" has index 9, but 'x' has 7 columns"),
    list(list(groups = list(1:2, B = 3)),
         "group 1 of 'groups' has no name: every group needs one, which names its column in the result"),
    list(list(groups = list(A = integer(0))),
         "group \"A\" of 'groups' is empty"),
    list(list(groups = list(A = 1:2, B = 2:3)),
         "column \"b\" is in groups \"A\" and \"B\": a column can be in one group only"),
    list(list(groups = list(A = 1:2), always = "a"),
         "column \"a\" is in group \"A\" and in 'always': a column can be in one of them only"),
    list(list(groups = list(A = 1:2, A = 3)),
         "'groups' has two groups named \"A\""),
    list(list(groups = list(c = 1:2)),
         "group \"c\" has the name of column \"c\", which is in no group: rename the group"),
    list(list(groups = c(A = 1)),
         "'groups' must be a named list of column names or indices of 'x'"),
    list(list(groups = list(A = list(1))),
         "group \"A\" must be column names or indices of 'x', not a list"),
    list(list(always = "z"),
         "'always' names column \"z\", which is not a column of 'x'"),
    list(list(always = 0),
         "'always' has index 0, but 'x' has 7 columns"),
    list(list(always = 1:7),
         "every column of 'x' is in 'always': at least one column must be left to split R-squared among"),
    list(list(owen = TRUE),
         "owen = TRUE needs 'groups': Owen values split each group's share among its columns"),
    list(list(groups = list(A = 1), owen = NA),
         "'owen' must be TRUE or FALSE, not NA")
  )
  for (refusal in refusals) {
    expect_error(do.call(glide_shap, c(list(fx$x, fx$y, 10), refusal[[1]])),
                 refusal[[2]], fixed = TRUE)
  }
  expect_error(glide_shap(fx$x[, 1], fx$y, 10, always = 1),
               "'always' needs a matrix 'x' of several regressors, but 'x' is a single regressor (a numeric vector)",
               fixed = TRUE)
  expect_error(glide_shap(fx$x[, 1], fx$y, 10, groups = list(A = 1), owen = TRUE),
               "'groups' and owen = TRUE need a matrix 'x' of several regressors, but 'x' is a single regressor (a numeric vector)",
               fixed = TRUE)
  wide <- matrix(rnorm(60 * 21), 60, 21)
  expect_error(glide_shap(wide, rnorm(60), 40, always = 1:0),
               "'always' has index 0, but 'x' has 21 columns", fixed = TRUE)
  expect_error(glide_shap(wide, rnorm(60), 40, groups = list(A = 1:2), owen = TRUE),
               "Owen values need every coalition of the columns outside 'always', and there are 21 of them: at most 20 are supported",
               fixed = TRUE)
  expect_error(glide_dominance(wide, rnorm(60), 40, groups = list(A = 1)),
               "there are 21 players (groups and single columns outside 'always'), but dominance statistics support at most 20: combine columns into groups",
               fixed = TRUE)
  wider <- matrix(rnorm(60 * 32), 60, 32)
  expect_error(glide_shap(wider, rnorm(60), 50, groups = list(A = 1)),
               "there are 32 players (groups and single columns outside 'always'), but the exact method supports at most 30: combine columns into groups, or use method = \"sample\"",
               fixed = TRUE)
})

test_that("two hundred columns split among at most twenty players", {
  set.seed(5)
  n <- 260
  x <- matrix(rnorm(n * 200), n, 200,
              dimnames = list(NULL, sprintf("c%03d", 1:200)))
  y <- drop(x[, 1:20] %*% runif(20, -1, 1)) + rnorm(n)
  groups <- split(colnames(x)[1:190], rep(sprintf("g%02d", 1:10), each = 19))
  got <- glide_shap(x, y, 230, groups = groups, always = colnames(x)[191:195])
  expect_identical(colnames(got), c(names(groups), colnames(x)[196:200]))
  full <- glide_lm(x, y, 230)$r.squared
  fitted <- !is.na(got[, 1])
  expect_equal(sum(fitted), n - 229)
  expect_lt(max(abs(rowSums(got) + attr(got, "r.squared.always") - full)[fitted]),
            1e-12)
})

test_that("the players' routine refuses players it cannot number", {
  x <- matrix(rnorm(100), 20, 5)
  y <- rnorm(20)
  call <- function(player_of, rule = "shapley", value_names = NULL) {
    tryCatch(.Call(tidewise:::`_tidewise_glide_players`, x, y, 5L, rep(1, 5),
                   TRUE, 5L, TRUE, FALSE, TRUE, player_of, rule, value_names,
                   NULL, NULL, NULL, FALSE), error = conditionMessage)
  }
  numbering <- "'players' must number the players 1, 2, ... in order of their first column, and give 0 for a column in every model"
  expect_identical(call(c(1L, 3L, 2L, 4L, 5L)), numbering)
  expect_identical(call(c(1L, -1L, 2L, 3L, 4L)), numbering)
  expect_identical(call(c(1L, NA, 2L, 3L, 4L)), numbering)
  expect_identical(call(1:4), "'players' must give the player of every column of 'x'")
  expect_identical(call(1:5, "lmg"), "'rule' must be \"shapley\", \"owen\", \"dominance\" or \"sample\"")
  expect_identical(call(1:5, value_names = "a"), "'value_names' must be NULL or 5 names")
})

test_that("the value rules reproduce textbook games", {
  h <- harness()
  # Owen (1977): in the three-player majority game a union of players 1 and
  # 2 wins the whole value, shared equally; without unions each player gets
  # a third
  majority <- c(0, 0, 0, 1, 0, 1, 1, 1)
  expect_equal(h$h_value_rule(majority, c(0L, 0L, 1L), "owen"), c(0.5, 0.5, 0))
  expect_equal(h$h_value_rule(majority, 0:2, "owen"), rep(1 / 3, 3))
  # a glove game, left gloves 1 and 2, right glove 3: the Shapley value is
  # (1/6, 1/6, 2/3); the union of the two left gloves bargains as one and
  # gets one half
  gloves <- c(0, 0, 0, 0, 0, 1, 1, 1)
  expect_equal(h$h_value_rule(gloves, 0:2, "owen"), c(1, 1, 4) / 6)
  expect_equal(h$h_value_rule(gloves, c(0L, 0L, 1L), "owen"), c(0.25, 0.25, 0.5))
  # dominance in the glove game: against a left glove alone the right glove
  # ties (both add nothing), beside the other left glove it adds more; the
  # two left gloves always tie
  complete <- h$h_value_rule(gloves, 0:2, "complete")
  expect_equal(complete[3, 1:2], c(0.75, 0.75))
  expect_equal(complete[1:2, 3], c(0.25, 0.25))
  expect_equal(complete[1, 2], 0.5)
  conditional <- h$h_value_rule(gloves, 0:2, "conditional")
  expect_equal(conditional[3, ], c(0, 1, 1))
  expect_equal(conditional[1, ], c(0, 0.5, 0))
})
