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
#   PNG of the page's size;
# - the same click on 200,000 cases of 8 numbers, which grow in a background
#   R process, beside appGrow() on them in R: the cost of sending the cases
#   there and the result back.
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

# The times (ms) in the page from a click on Grow to the new tree plot
# loaded, over `runs` clicks, for an app on `cases`.
clickToTree <- function(cases, positive, runs) {
  app <- shinytest2::AppDriver$new(fftApp(cases), name = "bench", load_timeout = 120000,
                                   timeout = 60000, width = 1400, height = 1000)
  on.exit(app$stop())
  app$set_inputs(`settings-positive` = positive, wait_ = FALSE)
  app$wait_for_idle()
  # a first grow, so that the Tree tab is shown (and background processes started)
  app$click("grow")
  app$wait_for_js("document.querySelectorAll('#tree-sentence-list li').length > 0", timeout = 120000)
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
  vapply(seq_len(runs), function(i) {
    app$run_js("window.zorozeBench.done = null; window.zorozeBench.start = performance.now();
                document.getElementById('grow').click();")
    app$wait_for_js("window.zorozeBench.done !== null", timeout = 60000)
    app$wait_for_idle()
    app$get_js("window.zorozeBench.done")
  }, 0)
}
inPage <- clickToTree(d, "Yes", runs)

# large cases grow in a background process: 200,000 cases of 8 numbers
set.seed(1)
n <- 2e5
large <- as.data.frame(matrix(stats::rnorm(n * 8), n))
large$y <- factor(ifelse(large$V1 + large$V2 + stats::rnorm(n) > 0, "yes", "no"))
largeRuns <- 5L
largePage <- clickToTree(large, "yes", largeRuns)
largeR <- bench::mark(
  appGrow = zoroze:::appGrow(large, zoroze:::appCheckChoice(large, "y", "yes", paste0("V", 1:8)),
                             zoroze:::appSettings()),
  check = FALSE, min_iterations = largeRuns)

load <- paste(format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), "load average",
              paste(utils::tail(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], 3), collapse = " "))
rows <- data.frame(
  step = c("Pima.tr: click on Grow to the tree on the page", "Pima.tr: appGrow(), the tree and the family",
           "Pima.tr: growTree() alone", "Pima.tr: the tree plot drawn into a PNG",
           "200,000 x 8: click on Grow to the tree on the page (grown in the background)",
           "200,000 x 8: appGrow() in R"),
  median_ms = c(round(stats::median(inPage), 1), ms(inR$median[2]), ms(inR$median[1]),
                ms(inR$median[3]), round(stats::median(largePage), 1), ms(largeR$median[1])),
  max_ms = c(round(max(inPage), 1), ms(max(inR$time[[2]])), ms(max(inR$time[[1]])),
             ms(max(inR$time[[3]])), round(max(largePage), 1), ms(max(largeR$time[[1]]))))
print(rows, row.names = FALSE)
cat(load, "\n")
lines <- c("# The app: a click on Grow to the tree on the page (MASS::Pima.tr)", "",
           sprintf("%s; %d clicks on Pima.tr and %d on the large cases, as many runs or more in R.",
                   load, runs, largeRuns), "",
           "| step | median (ms) | max (ms) |", "|---|---|---|",
           sprintf("| %s | %s | %s |", rows$step, rows$median_ms, rows$max_ms))
writeLines(lines, "bench/app.md")
