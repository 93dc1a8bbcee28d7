library(testthat)
library(tidewise)

test_check("tidewise")
