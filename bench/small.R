# Small-data fits on one thread: growTree()'s default (the fan, grown
# natively), the same fan grown by its R reference (the fit before the native
# fan), the dynamic tree, growTrees()'s family and rpart() with its
# defaults, on MASS::Pima.tr, rpart::kyphosis, MASS::birthwt, the data sets
# of bench/accuracy.R and bench/paper.R whose packages are installed, and
# three small sets with many predictors (promoters, Sonar, penguins). The
# calls are interleaved in one process: each round times a few calls of
# every model in turn, and the
# table gives the median per call over the rounds, in ms.
#
# Run from the top of the checkout:
#   Rscript bench/small.R [rounds]      (default 50 rounds)
# Writes bench/small.md.
source("tools/setup.R")
ensurePackages(c("Rcpp", "rpart", "MASS", "survival"))
installZoroze()
suppressPackageStartupMessages(library(zoroze))
source("bench/datasets.R")
source("bench/paper-datasets.R")
source("bench/markdown.R")

rounds <- suppressWarnings(as.integer(commandArgs(trailingOnly = TRUE)[1L]))
if (is.na(rounds)) rounds <- 50L
setThreads(1)

fromPackage <- function(name, package) {
  e <- new.env()
  utils::data(list = name, package = package, envir = e)
  as.data.frame(e[[name]])
}
sets <- list()
add <- function(name, data, response, positive) {
  sets[[name]] <<- list(data = data, response = response, positive = positive)
}
add("Pima.tr", MASS::Pima.tr, "type", "Yes")
add("kyphosis", rpart::kyphosis, "Kyphosis", "present")
add("birthwt", within(MASS::birthwt, {
  rm(bwt)
  low <- factor(low)
  race <- factor(race)
}), "low", "1")
if (requireNamespace("kernlab", quietly = TRUE)) {
  add("promoters", fromPackage("promotergene", "kernlab"), "Class", "+")
}
if (requireNamespace("mlbench", quietly = TRUE)) {
  add("Sonar", fromPackage("Sonar", "mlbench"), "Class", "M")
}
if (requireNamespace("modeldata", quietly = TRUE)) {
  peng <- fromPackage("penguins", "modeldata")
  peng$adelie <- factor(peng$species == "Adelie")
  peng$species <- NULL
  add("penguins", peng, "adelie", "TRUE")
}
others <- c(dataSets(), tryCatch(largeDataSets(), error = function(e) list()),
            tryCatch(paperSets(), error = function(e) {
              message("bench/paper.R's data sets left out: ", conditionMessage(e))
              list()
            }))
names(others)[names(others) == "Pima"] <- "Pima (all)"
sets <- c(sets, others)

# the microseconds of Sys.time(), not the milliseconds of system.time()
clock <- function() as.numeric(Sys.time())

rows <- lapply(names(sets), function(name) {
  s <- sets[[name]]
  d <- s$data[!is.na(s$data[[s$response]]), ]
  f <- stats::as.formula(paste0("`", s$response, "` ~ ."))
  p <- s$positive
  models <- list(
    fan = function() growTree(f, d, positive = p),
    fanR = function() {
      old <- options(zoroze.fan = "R")
      on.exit(options(old))
      growTree(f, d, positive = p)
    },
    dynamic = function() growTree(f, d, positive = p, algorithm = "dynamic"),
    family = function() growTrees(f, d, positive = p),
    rpart = function() rpart::rpart(f, data = d)
  )
  # a first call of each, and the calls per round that take about 20 ms
  first <- vapply(models, function(m) {
    t0 <- clock()
    m()
    clock() - t0
  }, numeric(1))
  each <- stats::setNames(pmax(1L, pmin(50L, as.integer(0.02 / pmax(first, 1e-4)))), names(models))
  samples <- matrix(NA_real_, rounds, length(models), dimnames = list(NULL, names(models)))
  for (r in seq_len(rounds)) {
    for (m in sample(names(models))) {
      k <- each[[m]]
      t0 <- clock()
      for (i in seq_len(k)) models[[m]]()
      samples[r, m] <- (clock() - t0) / k
    }
  }
  ms <- apply(samples, 2L, stats::median) * 1000
  data.frame(data = name, cases = nrow(d), predictors = ncol(d) - 1L,
             fan_ms = ms[["fan"]], fanR_ms = ms[["fanR"]], dynamic_ms = ms[["dynamic"]],
             rpart_ms = ms[["rpart"]], rpart_over_fan = ms[["rpart"]] / ms[["fan"]],
             fanR_over_fan = ms[["fanR"]] / ms[["fan"]], family_ms = ms[["family"]],
             family_over_fan = ms[["family"]] / ms[["fan"]])
})
table <- do.call(rbind, rows)
load <- paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
print(table, digits = 3, row.names = FALSE)
cat(sprintf("\nfaster than rpart on %d of %d data sets; growTrees() within one growTree() on %d; load average %s\n",
            sum(table$rpart_over_fan > 1), nrow(table), sum(table$family_over_fan <= 1), load))
writeLines(c(
  "# Small-data fits on one thread",
  "",
  sprintf("Median ms per call over %d interleaved rounds; `fanR` is the fan grown by its R reference (the fit before the native fan), `family` growTrees() with its defaults. Load average: %s.", rounds, load),
  "",
  fmt(table)
), "bench/small.md")
