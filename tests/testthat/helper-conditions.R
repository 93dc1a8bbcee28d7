# The value of an expression and the messages of the warnings it gave, in
# order, the warnings muffled.
warnings_of <- function(expr) {
  caught <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    caught <<- c(caught, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, messages = caught)
}
