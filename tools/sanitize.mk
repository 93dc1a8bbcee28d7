# Makevars for the sanitizer build: tools/sanitize.sh hands this file to R
# through R_MAKEVARS_USER, so it replaces R's optimisation flags for every
# object of the package (and of the test harness compiled during the tests).
# UBSan keeps going after a report, so one run collects them all; the script
# fails when any report was written.
SAN_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer
# -O1 keeps the stacks readable and the run short; R's own -DNDEBUG stays in
# its preprocessor flags, so Rcpp throws its conversion errors as in a
# normal build. Each standard's flags are set on their own: R may pass
# CXXFLAGS='$(CXX11FLAGS)' on make's command line.
SAN_COMPILE_FLAGS = -g -O1 $(SAN_FLAGS)
CFLAGS = $(SAN_COMPILE_FLAGS)
CXXFLAGS = $(SAN_COMPILE_FLAGS)
CXX11FLAGS = $(SAN_COMPILE_FLAGS)
CXX14FLAGS = $(SAN_COMPILE_FLAGS)
CXX17FLAGS = $(SAN_COMPILE_FLAGS)
CXX20FLAGS = $(SAN_COMPILE_FLAGS)
LDFLAGS = $(SAN_FLAGS)
