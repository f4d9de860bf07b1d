# Takes the README's picture of the app (man/figures/app.png): fftApp() on
# MASS::Pima.tr with a held-out share of 30%, the grown tree shown, in
# headless chromium at a laptop's page size. Run from the top of the
# checkout: Rscript tools/app-screenshot.R
source("tools/setup.R")
ensurePackages(c("MASS", "shiny", "shinytest2", "chromote"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))
Sys.setenv(NOT_CRAN = "true", CHROMOTE_CHROME = Sys.getenv("CHROMOTE_CHROME", "/usr/bin/chromium"))
root <- identical(unname(Sys.info()[["effective_user"]]), "root")
chromote::set_chrome_args(c(if (root) "--no-sandbox", "--headless=new", "--disable-gpu",
                            "--disable-dev-shm-usage", "--disable-background-networking",
                            "--disable-component-update", "--disable-sync", "--no-first-run",
                            "--hide-scrollbars"))
app <- shinytest2::AppDriver$new(fftApp(MASS::Pima.tr), name = "screenshot", width = 1366,
                                 height = 900, load_timeout = 60000, timeout = 20000)
on.exit(app$stop())
app$set_inputs(`settings-positive` = "Yes", wait_ = FALSE)
app$set_inputs(`test-mode` = "share", wait_ = FALSE)
app$wait_for_idle()
app$click("grow")
app$wait_for_idle()
unlink("man/figures/app.png")
app$get_screenshot("man/figures/app.png", selector = "viewport")
