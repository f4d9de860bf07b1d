# Growing and predicting where the data live.
#
#   Rscript bench/db.R [rows] [parts]
#
# parts: "equal", "big" or both (the default; "big" then runs in a process
# of its own, so that its memory is measured from a fresh session).
#
# 1. The trees grown from each data set of bench/datasets.R as a data frame,
#    as an SQLite table and as a PostgreSQL table: the same cues, thresholds,
#    exit classes and statistics? (default maxThresholds, where every
#    predictor has few enough distinct values, and maxThresholds = Inf)
# 2. On PostgreSQL, a table of `rows` rows (default 1e7) and 8 predictors:
#    the time to grow, the R memory above the session's start, the queries
#    sent and the table reads they asked for, against the time of as many
#    plain `SELECT y, count(*) ... GROUP BY y` scans.
# 3. predict() into a table of those rows (dplyr::compute()) against one
#    CREATE TABLE AS with treeSQL()'s CASE expression.
#
# Figures (15-core machine, PostgreSQL 15, default settings):
#   1. identical: 104 of 104 (13 data sets x SQLite, PostgreSQL x
#      maxThresholds 256, Inf x dynamic, static).
#   2. 1e7 rows: grew in 63.1 s with 14 queries asking for 40 reads of the
#      table; one plain GROUP BY scan 0.74 s, 40 of them 29.6 s: ratio 2.13
#      (2.0 to 2.4 over runs). R memory 69 MB above the session's start at
#      its peak, 21 MB of it while growing.
#   3. CREATE TABLE AS with treeSQL(): 6.4 s; compute(predict()): 6.7 s
#      (ratio 1.05).
#
# The PostgreSQL server is the one the tests start (tests/testthat/
# helper-postgres.R): a temporary one, stopped at the end.

source("tools/setup.R")
installZoroze()
suppressPackageStartupMessages({
  library(zoroze)
  library(DBI)
})
source("bench/datasets.R")
source("tests/testthat/helper-postgres.R")

args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[[1L]]) else 1e7
parts <- if (length(args) > 1L) args[[2L]] else "both"

memoryMB <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

server <- startPostgres()
# stopped however the script ends
reg.finalizer(environment(), function(e) server$stop(), onexit = TRUE)
pg <- server$con
startRSS <- memoryMB("VmRSS")
lite <- dbConnect(RSQLite::SQLite(), ":memory:")

# Every factor, logical and date column declared as the data frame has it.
declared <- function(tbl, d) {
  keep <- vapply(d, function(x) is.factor(x) || is.logical(x) || inherits(x, c("Date", "POSIXct")),
                 logical(1))
  do.call(withColumnTypes, c(list(tbl), lapply(d[keep], function(x) x[0])))
}

sameTree <- function(a, b) {
  slots <- c("name", "test", "split", "pred", "label", "kind")
  stats <- c("classcounter", "rest", "restCumulated", "resHi", "resFa", "resMi", "resCr",
             "endHi", "endFa", "endMi", "endCr", "restHi", "restFa", "restMi", "restCr")
  ca <- a@vostcues
  cb <- b@vostcues
  length(ca) == length(cb) &&
    all(vapply(seq_along(ca), function(i) {
      all(vapply(slots, function(s) identical(slot(ca[[i]], s), slot(cb[[i]], s)), logical(1)))
    }, logical(1))) &&
    all(vapply(stats, function(s) isTRUE(all.equal(as.numeric(slot(a, s)), as.numeric(slot(b, s)))),
               logical(1)))
}

if (parts %in% c("equal", "both")) {
cat("== 1. The same trees from a data frame, an SQLite table and a PostgreSQL table\n")
sets <- dataSets()
equality <- do.call(rbind, lapply(names(sets), function(name) {
  s <- sets[[name]]
  d <- s$data
  f <- stats::as.formula(paste0("`", s$response, "` ~ ."))
  tables <- list(SQLite = lite, PostgreSQL = pg)
  out <- list()
  for (engine in names(tables)) {
    dbWriteTable(tables[[engine]], "cases", d, overwrite = TRUE)
    tbl <- declared(dplyr::tbl(tables[[engine]], "cases"), d)
    for (mt in c(256, Inf)) {
      for (alg in c("dynamic", "static")) {
        a <- growTree(f, d, positive = s$positive, maxThresholds = mt, algorithm = alg)
        b <- growTree(f, tbl, positive = s$positive, maxThresholds = mt, algorithm = alg)
        out[[length(out) + 1L]] <- data.frame(data = name, engine = engine, maxThresholds = mt,
                                              algorithm = alg, cues = length(a@vostcues),
                                              same = sameTree(b, a))
      }
    }
  }
  do.call(rbind, out)
}))
print(equality, row.names = FALSE)
cat(sprintf("identical: %d of %d\n\n", sum(equality$same), nrow(equality)))
}
if (parts == "equal") quit(status = 0)
if (parts == "both") {
  quit(status = system2(file.path(R.home("bin"), "Rscript"), c("bench/db.R", format(rows, scientific = FALSE), "big")))
}

cat(sprintf("== 2. Growing from a PostgreSQL table of %s rows x 8 predictors\n", format(rows, big.mark = ",")))
t0 <- Sys.time()
quiet <- function(sql) invisible(suppressMessages(dbExecute(pg, sql)))
quiet("DROP TABLE IF EXISTS big")
quiet(sprintf(paste(
  "CREATE TABLE big AS SELECT",
  "random() AS a, random() * random() AS b, floor(random() * 100) AS c,",
  "floor(random() * 40) AS d, random() * 10 - 5 AS e, floor(random() * 7) AS f,",
  "(ARRAY['red', 'green', 'blue', 'grey'])[1 + floor(random() * 4)::int] AS g,",
  "(ARRAY['north', 'south', 'east'])[1 + floor(random() * 3)::int] AS h,",
  "random() AS noise FROM generate_series(1, %.0f)"), rows))
quiet("ALTER TABLE big ADD COLUMN y text")
quiet(paste("UPDATE big SET y = CASE WHEN",
            "a + b + c / 100 + (CASE WHEN g = 'red' THEN 0.4 ELSE 0 END) + noise * 0.8 > 1.6",
            "THEN 'yes' ELSE 'no' END"))
quiet("ALTER TABLE big DROP COLUMN noise")
quiet("VACUUM FULL ANALYZE big")
cat(sprintf("made the table in %.1f s\n", as.numeric(difftime(Sys.time(), t0, units = "secs"))))

big <- dplyr::tbl(pg, "big")
log <- zoroze:::queryLog
queries0 <- log$queries
scans0 <- log$scans
invisible(gc(reset = TRUE))
beforeRSS <- memoryMB("VmRSS")
grow <- system.time(tree <- growTree(y ~ ., big, positive = "yes"))[["elapsed"]]
peak <- memoryMB("VmHWM")
queries <- log$queries - queries0
scans <- log$scans - scans0
print(tree)
scan <- system.time(for (i in 1:3) dbGetQuery(pg, "SELECT y, count(*) FROM big GROUP BY y"))[["elapsed"]] / 3
invisible(gc(reset = TRUE))
cat(sprintf(paste0("grew in %.1f s with %d queries asking for %d reads of the table;\n",
                   "one plain GROUP BY scan takes %.2f s, %d of them %.1f s: ratio %.2f\n",
                   "R memory: %.0f MB at the session's start, %.0f MB before growing, ",
                   "peak %.0f MB: %.0f MB above the start\n"),
            grow, as.integer(queries), as.integer(scans), scan, as.integer(scans), scans * scan,
            grow / (scans * scan), startRSS, beforeRSS, peak, peak - startRSS))

cat("\n== 3. predict() into a table\n")
# each twice, in turn, the faster kept; compute() without its ANALYZE,
# which the plain statement does not do either
direct <- viaPredict <- Inf
for (i in 1:2) {
  quiet("DROP TABLE IF EXISTS predicted_direct")
  quiet("DROP TABLE IF EXISTS predicted_lazy")
  direct <- min(direct, system.time(quiet(sprintf(
    "CREATE TABLE predicted_direct AS SELECT *, %s AS cls FROM big", treeSQL(tree, pg))))[["elapsed"]])
  viaPredict <- min(viaPredict, system.time(dplyr::compute(
    predict(tree, big), name = "predicted_lazy", temporary = FALSE, analyze = FALSE))[["elapsed"]])
}
cat(sprintf("CREATE TABLE AS with treeSQL(): %.1f s; compute(predict()): %.1f s; ratio %.2f\n",
            direct, viaPredict, viaPredict / direct))
dbDisconnect(lite)
