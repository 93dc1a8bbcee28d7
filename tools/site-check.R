# Opens every page of the site that `make site` built in headless Chromium,
# as a reader's browser would, and fails when a page does not render
# (Chromium fails or times out, the page is empty or has no content, an
# image it shows is missing) or shows an R error in its code output. Writes
# to site-check/: pages.txt (each page and what is wrong with it) and
# screenshots of the home page and of the first article.
#
# Environment: CHROMIUM (the browser, default chromium),
# TIDEWISE_SITE_CHECK_TIMEOUT (seconds per page, default 60).
# Run from the package root.

site <- yaml::read_yaml("_pkgdown.yml")$destination
out <- "site-check"
browser <- Sys.getenv("CHROMIUM", "chromium")
timeout <- as.numeric(Sys.getenv("TIDEWISE_SITE_CHECK_TIMEOUT", "60"))

if (!file.exists(file.path(site, "index.html"))) {
  stop("no site in ", site, "/: run `make site` first", call. = FALSE)
}
unlink(out, recursive = TRUE)
dir.create(out)

# A profile of its own, so that the check neither reads nor locks the
# profile of a browser someone else runs. Every host name resolves to
# nothing: the pages load icons and scripts from CDNs, and offline such a
# request can hang until it times out, while online the check would depend
# on the network. Failing them at once shows each page as it is offline;
# its own styles are local (Bootstrap 5).
profile <- tempfile("site-check-profile-")
on.exit(unlink(profile, recursive = TRUE), add = TRUE)
chromium <- function(url, ...) {
  args <- c("--headless=new", "--no-sandbox", "--disable-gpu",
            paste0("--user-data-dir=", profile),
            "--host-resolver-rules=MAP * ~NOTFOUND", ..., url)
  suppressWarnings(system2(browser, shQuote(args), stdout = TRUE,
                           stderr = FALSE, timeout = timeout))
}
file_url <- function(path) paste0("file://", normalizePath(path))

has_class <- function(class) {
  sprintf("contains(concat(' ', normalize-space(@class), ' '), ' %s ')", class)
}

# R errors show in two ways: examples are run by downlit, which marks an
# error's output `r-err`; an article's chunk with `error = TRUE` prints it
# as output text, a line "#> Error" (or "## Error" under knitr's default
# comment).
r_errors <- function(html) {
  marked <- xml2::xml_text(xml2::xml_find_all(
    html, sprintf("//*[%s]", has_class("r-err"))))
  lines <- unlist(strsplit(xml2::xml_text(xml2::xml_find_all(html, "//pre")),
                           "\n", fixed = TRUE))
  printed <- grep("^\\s*(#>|##)\\s*Error\\b", lines, value = TRUE)
  unique(trimws(c(marked, printed)))
}

# Images of the site itself (plots, figures) must exist beside the page;
# those on other hosts are not the site's to check.
missing_images <- function(html, page) {
  src <- xml2::xml_attr(xml2::xml_find_all(html, "//main//img[@src]"), "src")
  local <- src[!grepl("^([a-z]+:|//)", src)]
  local <- sub("[?#].*$", "", local)
  local[!file.exists(file.path(site, dirname(page), utils::URLdecode(local)))]
}

page_problems <- function(page) {
  dom <- chromium(file_url(file.path(site, page)), "--dump-dom")
  status <- attr(dom, "status")
  if (!is.null(status) && status != 0) {
    return(sprintf("Chromium failed (exit status %d%s)", status,
                   if (status == 124) ", timed out" else ""))
  }
  if (!any(nzchar(trimws(dom)))) return("Chromium rendered nothing")
  html <- xml2::read_html(paste(dom, collapse = "\n"))
  main <- xml2::xml_find_first(html, "//main")
  if (inherits(main, "xml_missing") || !nzchar(trimws(xml2::xml_text(main)))) {
    return("no content (the page has no main text)")
  }
  c(if (length(e <- r_errors(html))) paste("R error:", e),
    if (length(m <- missing_images(html, page))) paste("missing image:", m))
}

pages <- sort(list.files(site, pattern = "\\.html$", recursive = TRUE))
started <- Sys.time()
problems <- lapply(pages, page_problems)
names(problems) <- pages
failed <- lengths(problems) > 0

report <- vapply(pages, function(p) {
  if (!failed[[p]]) return(paste(p, "ok"))
  paste(c(p, paste("  ", problems[[p]])), collapse = "\n")
}, "")
writeLines(report, file.path(out, "pages.txt"))
for (p in pages[failed]) {
  cat(p, ":\n", paste0("  ", problems[[p]], "\n"), sep = "")
}

# The first article is the one a new reader opens (Get started).
articles <- setdiff(grep("^articles/", pages, value = TRUE), "articles/index.html")
first_article <- if (file.exists(file.path(site, "articles/tidewise.html"))) {
  "articles/tidewise.html"
} else {
  articles[1]
}
shots <- c(home = "index.html", article = first_article)
shots <- shots[!is.na(shots)]
for (name in names(shots)) {
  png <- file.path(out, paste0(name, ".png"))
  chromium(file_url(file.path(site, shots[[name]])),
           paste0("--screenshot=", normalizePath(png, mustWork = FALSE)),
           "--window-size=1280,1600", "--hide-scrollbars")
  if (!file.exists(png)) {
    cat("no screenshot of", shots[[name]], "\n")
    failed[[shots[[name]]]] <- TRUE
  } else {
    cat("screenshot of ", shots[[name]], ": ", png, "\n", sep = "")
  }
}

seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
cat(sprintf("opened %d pages in %.0f s: %d rendered cleanly, %d with problems (%s)\n",
            length(pages), seconds, sum(!failed), sum(failed),
            file.path(out, "pages.txt")))
quit(save = "no", status = if (any(failed)) 1 else 0)
