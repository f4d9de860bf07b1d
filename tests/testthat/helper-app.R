# The headless browser of the app's end-to-end tests: Debian's chromium
# (CHROMOTE_CHROME, else /usr/bin/chromium), installed by apt-get when it is
# missing and we are root. Without a browser the tests that need one say so:
# a failure in CI (CI set), a skip elsewhere.

appAsRoot <- function() identical(unname(Sys.info()[["effective_user"]]), "root")

# chromium's flags: no sandbox for root (which it refuses to run otherwise),
# and nothing that reaches for the network, which the test machines lack.
appBrowserArgs <- function(root = appAsRoot()) {
  c(if (root) "--no-sandbox", "--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", "--disable-extensions", "--mute-audio", "--force-color-profile=srgb")
}

appInstallChromium <- function() {
  if (!appAsRoot() || !nzchar(Sys.which("apt-get"))) return(FALSE)
  log <- tempfile("apt-")
  env <- "DEBIAN_FRONTEND=noninteractive"
  lists <- length(list.files("/var/lib/apt/lists", pattern = "Packages"))
  if (!lists) system2("apt-get", c("update", "-qq"), stdout = log, stderr = log, env = env)
  ok <- system2("apt-get", c("install", "-y", "-qq", "-o", "DPkg::Lock::Timeout=600",
                             "--no-install-recommends", "chromium"),
                stdout = log, stderr = log, env = env) == 0
  if (!ok) message("apt-get could not install chromium:\n", paste(readLines(log), collapse = "\n"))
  ok
}

# Why the browser cannot be used, or NULL when it can (checked once a run).
appBrowserProblem <- local({
  known <- NA
  function() {
    if (!identical(known, NA)) return(known)
    known <<- tryCatch({
      for (p in c("shiny", "shinytest2", "chromote")) {
        if (!requireNamespace(p, quietly = TRUE)) stop("the package ", p, " is not installed")
      }
      chrome <- Sys.getenv("CHROMOTE_CHROME", "/usr/bin/chromium")
      if (!file.exists(chrome) && appInstallChromium()) chrome <- "/usr/bin/chromium"
      if (!file.exists(chrome)) stop("found no chromium at ", chrome, " and could not install it")
      # the sanitizer run preloads its libraries into R and so into every
      # child; the browser, not built with them, starts without them
      if (nzchar(Sys.getenv("LD_PRELOAD"))) {
        wrapper <- tempfile("chromium-")
        writeLines(c("#!/bin/sh", sprintf("exec env -u LD_PRELOAD %s \"$@\"", shQuote(chrome))),
                   wrapper)
        Sys.chmod(wrapper, "0755")
        chrome <- wrapper
      }
      Sys.setenv(CHROMOTE_CHROME = chrome)
      options(chromote.headless = "new")
      chromote::set_chrome_args(appBrowserArgs())
      b <- chromote::ChromoteSession$new()
      b$close()
      NULL
    }, error = function(e) paste("cannot start the browser:", conditionMessage(e)))
    known
  }
})

# Skips (fails in CI) a test when the browser cannot be started; skips it
# on CRAN.
needBrowser <- function() {
  # shinytest2 drives no browser on CRAN (NOT_CRAN unset, as under R CMD
  # check): the browser is not started there at all
  testthat::skip_on_cran()
  problem <- appBrowserProblem()
  if (is.null(problem)) return(invisible())
  if (nzchar(Sys.getenv("CI"))) testthat::fail(problem) else testthat::skip(problem)
}

# Clicks at a point of a plot's data coordinates (x, y) with the browser's
# own mouse, as a person would: the plot's coordinate map gives the pixel.
appClickPlot <- function(app, id, x, y) {
  map <- app$get_value(output = id)$coordmap$panels[[1L]]
  d <- map$domain
  r <- map$range
  px <- r$left + (x - d$left) / (d$right - d$left) * (r$right - r$left)
  py <- r$top + (d$top - y) / (d$top - d$bottom) * (r$bottom - r$top)
  app$run_js(sprintf("document.getElementById('%s').scrollIntoView();", id))
  at <- app$get_js(sprintf(
    "(function() { var r = document.querySelector('#%s img').getBoundingClientRect(); return [r.left, r.top]; })()", id))
  b <- app$get_chromote_session()
  where <- list(x = at[[1L]] + px, y = at[[2L]] + py)
  b$Input$dispatchMouseEvent(type = "mouseMoved", x = where$x, y = where$y)
  b$Input$dispatchMouseEvent(type = "mousePressed", x = where$x, y = where$y, button = "left",
                             clickCount = 1)
  b$Input$dispatchMouseEvent(type = "mouseReleased", x = where$x, y = where$y, button = "left",
                             clickCount = 1)
  invisible(where)
}
