# Benchmark of the app (fftApp()): from a click on "Grow" to the tree on the
# page, on MASS::Pima.tr, beside the time of what the click computes in R.
# Run from the top of the checkout:
#   Rscript bench/app.R
# Needs shiny, shinytest2, chromote and chromium (CHROMOTE_CHROME, else
# /usr/bin/chromium). Measures, each the median of `runs` clicks:
# - in the page: from the click on "Grow" (performance.now() in the browser)
#   to the new tree plot loaded as an image in the Tree tab, the sentences
#   and the figures shown too;
# - in R: growTree() alone, appGrow() (the tree and the family of
#   growTrees(), as the click grows them) and drawing the tree plot into a
#   PNG of the page's size.
# Prints a table and writes bench/app.md.
source("tools/setup.R")
ensurePackages(c("MASS", "shiny", "shinytest2", "chromote", "bench"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))
Sys.setenv(NOT_CRAN = "true")
chrome <- Sys.getenv("CHROMOTE_CHROME", "/usr/bin/chromium")
if (!file.exists(chrome)) stop("found no chromium at ", chrome, call. = FALSE)
Sys.setenv(CHROMOTE_CHROME = chrome)
root <- identical(unname(Sys.info()[["effective_user"]]), "root")
chromote::set_chrome_args(c(if (root) "--no-sandbox", "--headless=new", "--disable-gpu",
                            "--disable-dev-shm-usage", "--disable-background-networking",
                            "--disable-component-update", "--disable-sync", "--no-first-run"))
runs <- 15L
d <- MASS::Pima.tr

ms <- function(x) round(as.numeric(x) * 1000, 1)
inR <- bench::mark(
  growTree = growTree(type ~ ., d, positive = "Yes"),
  appGrow = zoroze:::appGrow(d, zoroze:::appCheckChoice(d, "type", "Yes", setdiff(names(d), "type")),
                             zoroze:::appSettings()),
  plot = {
    f <- tempfile(fileext = ".png")
    grDevices::png(f, width = 1009, height = 560, res = 96)
    plot(growTree(type ~ ., d, positive = "Yes"))
    grDevices::dev.off()
    unlink(f)
  },
  check = FALSE, min_iterations = runs)

app <- shinytest2::AppDriver$new(fftApp(d), name = "bench", load_timeout = 60000, timeout = 20000,
                                 width = 1400, height = 1000)
on.exit(app$stop())
app$set_inputs(`settings-positive` = "Yes", wait_ = FALSE)
app$wait_for_idle()
# a first grow, so that the Tree tab is shown
app$click("grow")
app$wait_for_idle()
app$run_js("
  window.zorozeBench = { start: 0, done: null };
  $(document).on('shiny:value', function(e) {
    if (e.name !== 'tree-plot') return;
    // the new image is in the page once it has loaded
    var wait = function() {
      var img = document.querySelector('#tree-plot img');
      if (img && img.complete && img.naturalWidth > 0) {
        window.zorozeBench.done = performance.now() - window.zorozeBench.start;
      } else requestAnimationFrame(wait);
    };
    setTimeout(wait, 0);
  });")
inPage <- vapply(seq_len(runs), function(i) {
  app$run_js("window.zorozeBench.done = null; window.zorozeBench.start = performance.now();
              document.getElementById('grow').click();")
  app$wait_for_js("window.zorozeBench.done !== null", timeout = 20000)
  app$wait_for_idle()
  app$get_js("window.zorozeBench.done")
}, 0)

load <- paste(format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), "load average",
              paste(utils::tail(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], 3), collapse = " "))
rows <- data.frame(
  step = c("click on Grow to the tree on the page", "appGrow(): the tree and the family",
           "growTree() alone", "the tree plot drawn into a PNG"),
  median_ms = c(round(stats::median(inPage), 1), ms(inR$median[2]), ms(inR$median[1]),
                ms(inR$median[3])),
  max_ms = c(round(max(inPage), 1), ms(max(inR$time[[2]])), ms(max(inR$time[[1]])),
             ms(max(inR$time[[3]]))))
print(rows, row.names = FALSE)
cat(load, "\n")
lines <- c("# The app: a click on Grow to the tree on the page (MASS::Pima.tr)", "",
           sprintf("%s; %d clicks, %d or more runs in R.", load, runs, runs), "",
           "| step | median (ms) | max (ms) |", "|---|---|---|",
           sprintf("| %s | %s | %s |", rows$step, rows$median_ms, rows$max_ms))
writeLines(lines, "bench/app.md")
