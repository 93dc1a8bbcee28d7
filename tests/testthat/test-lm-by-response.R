# Regressions of several responses that share the regressors' window statistics and their factorisation give, bit for bit, what glide_lm() gives one response at a time, and to rounding (with the same NA windows) what glide_lm_z's one-regression workers give; glide_shap() with a vector x gives its R-squared to rounding.

test_that("shared window statistics change no bit of any response's fit", {
  set.seed(61)
  n <- 90
  x <- cbind(a = rnorm(n), b = rnorm(n))
  y <- cbind(u = x[, 1] + rnorm(n), v = rnorm(n), w = 1 - x[, 2] + rnorm(n),
             z = rnorm(n))
  x[c(9, 50), 1] <- NA
  # u and w miss the same rows and share a pass; v and z each have their own
  y[c(20, 21), c("u", "w")] <- NA
  y[33, "v"] <- NaN
  y[c(2, 70), "z"] <- NA
  weight_sets <- list(equal = rep(1, 15), exponential = 0.9^(14:0),
                      arbitrary = runif(15, 0.2, 2))
  for (weights in names(weight_sets)) {
    for (online in c(TRUE, FALSE)) {
      for (intercept in c(TRUE, FALSE)) {
        for (x_shape in c("matrix", "vector")) {
          label <- paste(weights, "online", online, "intercept", intercept,
                         x_shape)
          w <- weight_sets[[weights]]
          xs <- if (x_shape == "matrix") x else x[, "a"]
          fits <- suppressWarnings(glide_lm(xs, y, 15, w, intercept, 10,
                                            online = online))
          rsq <- if (x_shape == "vector") {
            suppressWarnings(glide_shap(xs, y, 15, w, intercept, 10,
                                        online = online))
          }
          for (k in colnames(y)) {
            # a vector x is fitted as the one-column matrix it becomes
            one <- suppressWarnings(harness()$h_glide_lm_z(
              as.matrix(xs), y[, k], 15, w, intercept, 10, TRUE, FALSE,
              online))
            alone <- suppressWarnings(glide_lm(xs, y[, k], 15, w, intercept,
                                               10, online = online))
            at <- paste(label, k)
            for (part in names(one)) {
              expect_identical(as.vector(fits[[k]][[part]]),
                               as.vector(alone[[part]]),
                               label = paste(at, part, "alone"))
              expect_identical(is.na(as.vector(fits[[k]][[part]])),
                               is.na(as.vector(one[[part]])),
                               label = paste(at, part, "NA"))
              expect_equal(as.vector(fits[[k]][[part]]),
                           as.vector(one[[part]]), tolerance = 1e-13,
                           label = paste(at, part))
            }
            if (x_shape == "vector") {
              # glide_shap splits a one-column matrix: its one contribution
              # is the R-squared, from the subset tree's own arithmetic
              expect_identical(dim(rsq[[k]]), c(as.integer(n), 1L), label = at)
              expect_equal(as.vector(rsq[[k]]), as.vector(one$r.squared),
                           tolerance = 1e-14, label = at)
              expect_identical(is.na(as.vector(rsq[[k]])),
                               is.na(as.vector(one$r.squared)), label = at)
            }
          }
        }
      }
    }
  }
})
