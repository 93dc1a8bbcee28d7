# glide_importance() checks its window arguments as glide_shap() does, word
# for word, warns about NA windows as it does, and refuses a type, or a type
# with groups or controls, that it cannot give, saying what it can.

fx <- measures_fixture(seed = 2)

test_that("window arguments get glide_shap()'s messages", {
  bad <- list(
    width = list(width = 0),
    weights = list(weights = c(rep(1, 9), -1)),
    short_weights = list(weights = rep(1, 3)),
    min_obs = list(min_obs = 0),
    intercept = list(intercept = NA),
    complete_obs = list(complete_obs = FALSE),
    mark_na = list(mark_na = "yes"),
    online = list(online = c(TRUE, FALSE)),
    rows = list(y = fx$y[-1]),
    singular = list(singular = "omit"),
    row_weights = list(row_weights = c(-1, rep(1, nrow(fx$x) - 1)))
  )
  for (name in names(bad)) {
    args <- utils::modifyList(list(x = fx$x, y = fx$y, width = 10),
                              bad[[name]])
    shap <- tryCatch(do.call(glide_shap, args), error = conditionMessage)
    importance <- tryCatch(do.call(glide_importance,
                                   c(args, list(type = c("last", "car")))),
                           error = conditionMessage)
    expect_true(is.character(shap), label = name)
    expect_identical(importance, shap, label = name)
  }
})

test_that("NA windows are explained as glide_shap() explains them", {
  for (singular in c("drop", "na")) {
    shap <- testthat::capture_warnings(
      glide_shap(fx$x, fx$y, 15, min_obs = 12, singular = singular))
    expect_gt(length(shap), 0)
    expect_identical(
      testthat::capture_warnings(glide_importance(
        fx$x, fx$y, 15, min_obs = 12, singular = singular, type = "first")),
      shap)
    # dropped dependent columns leave genizi undefined, which is said first
    importance <- testthat::capture_warnings(glide_importance(
      fx$x, fx$y, 15, min_obs = 12, singular = singular,
      type = c("lmg", "genizi")))
    if (singular == "na") {
      expect_identical(importance, shap)
      next
    }
    expect_identical(importance[-1], shap)
    expect_match(importance[1], paste(
      "^type \"genizi\" is undefined in [0-9]+ fitted windows, where the",
      "regressors are collinear or nearly so$"))
  }
})

test_that("types, and types with groups or controls, are refused by exact message", {
  x <- fx$x
  y <- fx$y
  wide <- matrix(rnorm(40 * 31), 40, 31,
                 dimnames = list(NULL, sprintf("v%02d", 1:31)))
  wider <- cbind(wide, v32 = rnorm(40), v33 = rnorm(40))
  cases <- list(
    list(call = quote(glide_importance(x, y, 10, type = "pratt",
                                       groups = list(g = 1:2))),
         message = paste("type \"pratt\" is not defined for groups or",
                         "'always': use \"lmg\", \"last\" or \"first\"")),
    list(call = quote(glide_importance(x, y, 10,
                                       type = c("last", "betasq", "car"),
                                       always = 3)),
         message = paste("types \"betasq\" and \"car\" are not defined for",
                         "groups or 'always': use \"lmg\", \"last\" or",
                         "\"first\"")),
    list(call = quote(glide_importance(x, y, 10, type = c("last", "shapley"))),
         message = paste("'type' has \"shapley\", which is not a measure:",
                         "use \"lmg\", \"last\", \"first\", \"betasq\",",
                         "\"pratt\", \"genizi\" or \"car\"")),
    list(call = quote(glide_importance(x, y, 10, type = 2)),
         message = paste("'type' must be one or more of \"lmg\", \"last\",",
                         "\"first\", \"betasq\", \"pratt\", \"genizi\" or",
                         "\"car\", not 2")),
    list(call = quote(glide_importance(x, y, 10, type = character(0))),
         message = paste("'type' must be one or more of \"lmg\", \"last\",",
                         "\"first\", \"betasq\", \"pratt\", \"genizi\" or",
                         "\"car\", not a character vector of length 0")),
    list(call = quote(glide_importance(x, y, 10, type = c("last", "last"))),
         message = "'type' has \"last\" twice"),
    list(call = quote(glide_importance(wide, wide[, 1], 35,
                                       type = c("last", "lmg"))),
         message = paste("'x' has 31 columns, but at most 30 regressors are",
                         "supported: type \"lmg\" needs fewer: leave it out",
                         "of 'type', or make players of several columns with",
                         "'groups'")),
    list(call = quote(glide_importance(y ~ ., data = cbind(y = wide[, 1], wide),
                                       width = 35)),
         message = paste("the formula has 31 regressors, but at most 30 are",
                         "supported: type \"lmg\" needs fewer: leave it out",
                         "of 'type', or make players of several columns with",
                         "'groups'")),
    list(call = quote(glide_importance(wider, wider[, 1], 35,
                                       groups = list(pair = c("v01", "v02"))))
         ,
         message = paste("there are 32 players (groups and single columns",
                         "outside 'always'), but type \"lmg\" supports at",
                         "most 30: combine columns into groups, or leave",
                         "\"lmg\" out of 'type'")),
    list(call = quote(glide_importance(x, y, 10, typ = "last")),
         message = "glide_importance() has no argument 'typ'; see ?glide_importance"),
    list(call = quote(glide_importance(x[, 1], y, 10, type = "first",
                                       groups = list(g = 1))),
         message = paste("'groups' needs a matrix 'x' of several regressors,",
                         "but 'x' is a single regressor (a numeric vector)")),
    list(call = quote(glide_importance(x, y, 10, type = "first",
                                       always = 1:4)),
         message = paste("every column of 'x' is in 'always': at least one",
                         "column must be left to measure"))
  )
  for (case in cases) {
    expect_error(eval(case$call), case$message, fixed = TRUE,
                 label = deparse1(case$call))
  }
})

test_that("the formula's `.` takes any number of regressors for the other types", {
  wide <- matrix(rnorm(50 * 31), 50, 31,
                 dimnames = list(NULL, sprintf("v%02d", 1:31)))
  got <- glide_importance(v01 ~ ., data = wide, width = 45, type = "last")
  expect_identical(ncol(got), 30L)
  expect_identical(attr(got, "response"), "v01")
})
