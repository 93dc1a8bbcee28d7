# Builds the site from the installed package (tools/site.sh puts its private
# library first) into the destination _pkgdown.yml names, from scratch, and
# without the internet: a build offline gives the same pages as one online.
#
# pkgdown asks CRAN and Bioconductor whether the package is published there
# unless told it is offline. downlit, which links the code on every page,
# looks up each package that is named in code but not installed (ggplot2
# in the README) in CRAN's package list, a download that stops the build
# when it fails; such packages get no link instead.
options(pkgdown.internet = FALSE)
utils::assignInNamespace("CRAN_urls", function() {
  data.frame(Package = character(), URL = character())
}, ns = "downlit")
pkgdown::clean_site(".")
pkgdown::build_site(".", lazy = FALSE, preview = FALSE, new_process = FALSE,
                    install = FALSE, devel = FALSE)
