# Growing and predicting where the data live.
#
#   Rscript bench/db.R [rows] [parts]
#
# parts: "equal", "big", "duckdb", "clickhouse", or "all" (the default: each
# of the large parts then runs in a process of its own, so that its memory
# is measured from a fresh session). `rows` is for "big" and "clickhouse";
# DuckDB's table has 10 times as many.
#
# 1. equal: the trees grown from each data set of bench/datasets.R as a data
#    frame and as an SQLite, PostgreSQL, DuckDB and ClickHouse (two shards, a
#    Distributed table) table: the same cues, thresholds, exit classes and
#    statistics? (maxThresholds 256 and Inf; the dynamic and static
#    algorithms; with whole case weights and with a subset, on the fan)
# 2. big: on PostgreSQL, a table of `rows` rows (default 1e7) and 8
#    predictors: the time to grow, the R memory above the session's start,
#    the queries sent and the passes over the rows they made (the levels
#    counted and the histograms of the bins), against the time of as many
#    plain `SELECT y, count(*) ... GROUP BY y` scans as levels plus one; the
#    same table with one extreme value in each numeric column; predict()
#    into a table (dplyr::compute()) against one CREATE TABLE AS with
#    treeSQL()'s CASE expression.
# 3. duckdb: a DuckDB table of 10 x `rows` rows (default 1e8) made inside
#    DuckDB: the time to grow and R's heap, against DuckDB's time for as many
#    GROUP BY passes over all the predictors (one GROUP BY per predictor and
#    class, UNION ALL) as levels plus one.
# 4. clickhouse: `rows` rows over the two shards of the test helpers'
#    cluster: the tree against the data frame's on the same rows (columns of
#    at most 4096 distinct values, so both count every value), the time to
#    grow beside the engine's own plain passes.
#
# The servers are the ones the tests start (tests/testthat/helper-*.R):
# temporary, stopped at the end.
#
# Figures of 2027-01-02 (15-core machine shared with other work; PostgreSQL
# 15 on its default 2 parallel workers, ClickHouse 18.16, DuckDB 1.x from
# the package; bench/README.md has the table and what was measured on the
# way):
#   1. identical: 312 of 312 (13 data sets x SQLite, PostgreSQL, DuckDB,
#      ClickHouse x maxThresholds 256 and Inf with the dynamic and static
#      algorithms, the fan with whole case weights, the fan with a subset).
#   2. PostgreSQL, 1e7 rows (load 0.9 to 3.1): grew in 13.6 s with 10
#      queries: 4 small ones of a sample of about 100,000 rows (the classes,
#      ranges, histogram and levels, 0.36 s), the first level, which checks
#      the sample on all rows and counts the classes (6.8 s), the family's
#      groups with the rows the path's first cue takes (3.3 s), 2 levels
#      counted from the rows their parent's cue took (1.6, 1.1 s); the
#      exits come from what the cues took. One plain GROUP BY y scan
#      0.71 s: 3.83x the 5 scans of levels + 1 (target 3x; 14.4 s and
#      4.06x before the family rode on the second level, 20.1 s and 5.64x
#      before the sample). R: peak 65 MB above the session before growing.
#      With one extreme value in each numeric column: 14.3 s (one more
#      query for the values the sample missed, 0.81 s), the same tree as
#      without them; the data frame's tree on the same rows has the same
#      cues, the thresholds of the continuous columns differing (bins at
#      the sample's quantiles against the frame's spread thresholds; where
#      the first cue is on such a column, the next ones see other rows).
#      compute(predict()) 7.3 s, CREATE
#      TABLE AS with treeSQL() 7.2 s.
#   3. DuckDB, 1e8 rows made inside DuckDB (4 threads, memory limit 8 GB,
#      load 4): grew in 95.2 s with 9 queries; 5 GROUP BY passes over all 8
#      predictors 89.1 s: ratio 1.07 (1.36 before). R's heap 142 MB.
#   4. ClickHouse, 1e7 rows over two shards (load 6.3): grew in 13.7 s
#      with 8 queries (14.3 s with 9, 19.4 s before that); the tree equals
#      the data frame's (1e6 rows, load 3.2: 1.6 s, 8 queries, the frame's
#      tree). A plain GROUP BY y of the cluster takes 0.09 to
#      0.20 s: a column store reads the class alone.

source("tools/setup.R")
installZoroze()
suppressPackageStartupMessages({
  library(zoroze)
  library(DBI)
})
source("bench/datasets.R")
source("tests/testthat/helper-postgres.R")
source("tests/testthat/helper-clickhouse.R")

args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[[1L]]) else 1e7
parts <- if (length(args) > 1L) args[[2L]] else "all"

memoryMB <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
startRSS <- memoryMB("VmRSS")
cat(sprintf("load: %s\n", paste(readLines("/proc/loadavg"), collapse = "")))

if (parts == "all") {
  for (part in c("equal", "big", "duckdb", "clickhouse")) {
    system2(file.path(R.home("bin"), "Rscript"), c("bench/db.R", format(rows, scientific = FALSE), part))
  }
  quit(status = 0)
}

# runs f() when the script ends, however it ends (on.exit() does nothing at
# a script's top level)
atExit <- function(f) {
  keep <- new.env()
  reg.finalizer(keep, function(e) f(), onexit = TRUE)
  assign(sprintf(".atExit%d", length(ls(globalenv(), all.names = TRUE))), keep, envir = globalenv())
}

log <- zoroze:::queryLog
# The process's peak memory (VmHWM) restarted from what it holds now, so
# that the peak of one step is measured above the session as it stands
# (packages loaded, data made), not above its start.
resetPeak <- function() {
  ok <- tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (!ok) cat("(could not restart the peak memory: it is counted from the session's start)\n")
  if (ok) memoryMB("VmRSS") else startRSS
}
# grows with `expr` and says what it cost: seconds, queries, passes over the
# rows (levels counted, histograms), R's peak memory above the session just
# before growing
measured <- function(expr) {
  log$times <- NULL
  queries0 <- log$queries
  invisible(gc(reset = TRUE))
  before <- resetPeak()
  seconds <- system.time(value <- force(expr))[["elapsed"]]
  what <- log$times$what
  list(value = value, seconds = seconds, queries = log$queries - queries0,
       # (on PostgreSQL the family's query counts the path's second level too)
       levels = sum(what %in% c("the counts of the candidate cues", "the counts of the rows the last cue took")) +
         sum(endsWith(what, "and the counts of the rows the path's first cue takes")),
       histograms = sum(what == "a histogram of each numeric column"),
       # the queries that read all rows, and those that read a sample of them
       reads = sum(log$times$scans[!grepl("in a sample of the rows$", what)]),
       sampled = sum(grepl("in a sample of the rows$", what)),
       heapMB = sum(gc()[, 6L]), peakMB = memoryMB("VmHWM") - before,
       sessionMB = before - startRSS, times = log$times)
}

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

# Keeps the SQL of each query growing sends (for explained()); returns the
# function that gives them, in order.
recordQueries <- function() {
  ns <- asNamespace("zoroze")
  keep <- new.env(parent = ns)
  keep$sent <- list()
  keep$original <- get("tableQuery", envir = ns)
  keep$keep <- keep
  wrapped <- function(src, sql, what, scans = 1) {
    keep$sent[[length(keep$sent) + 1L]] <- list(what = what, sql = sql)
    original(src, sql, what, scans)
  }
  environment(wrapped) <- keep
  unlockBinding("tableQuery", ns)
  assign("tableQuery", wrapped, envir = ns)
  function() keep$sent
}

# EXPLAIN ANALYZE of the first query sent for `what`: where its time goes
# (each plan node's actual time; the long arrays of bounds cut out).
explained <- function(con, sent, what) {
  hit <- Filter(function(q) q$what == what, sent)
  if (!length(hit)) return(invisible())
  plan <- dbGetQuery(con, paste("EXPLAIN ANALYZE", hit[[1L]]$sql))[[1L]]
  plan <- plan[!grepl("^\\s*(Group Key|Output|Filter|Sort Key):", plan)]
  cat(sprintf("EXPLAIN ANALYZE of the first query for %s:\n", what))
  cat(substr(gsub("'\\{[^}]*\\}'", "'{...}'", plan), 1L, 160L), sep = "\n")
}

if (parts == "equal") {
  cat("== 1. The same trees from a data frame and from SQLite, PostgreSQL, DuckDB and ClickHouse tables\n")
  server <- startPostgres()
  cluster <- startClickhouse()
  atExit(server$stop)
  atExit(cluster$stop)
  engines <- list(SQLite = dbConnect(RSQLite::SQLite(), ":memory:"), PostgreSQL = server$con,
                  DuckDB = if (requireNamespace("duckdb", quietly = TRUE)) dbConnect(duckdb::duckdb()),
                  ClickHouse = cluster$con)
  engines <- engines[!vapply(engines, is.null, logical(1))]
  write <- function(con, d) {
    if (inherits(con, "ClickhouseConnection")) return(clickhouseTable(cluster, "cases", d))
    dbWriteTable(con, "cases", d, overwrite = TRUE)
    dplyr::tbl(con, "cases")
  }
  sets <- dataSets()
  equality <- do.call(rbind, lapply(names(sets), function(name) {
    s <- sets[[name]]
    d <- s$data
    set.seed(1)
    d$bench_w <- sample(0:3, nrow(d), replace = TRUE)
    f <- stats::as.formula(paste0("`", s$response, "` ~ . - bench_w"))
    out <- list()
    for (engine in names(engines)) {
      tbl <- declared(write(engines[[engine]], d), d)
      runs <- list(
        list("256, dynamic", list(maxThresholds = 256, algorithm = "dynamic")),
        list("256, static", list(maxThresholds = 256, algorithm = "static")),
        list("Inf, dynamic", list(maxThresholds = Inf, algorithm = "dynamic")),
        list("Inf, static", list(maxThresholds = Inf, algorithm = "static")),
        list("fan, weights", list(weights = quote(bench_w))),
        list("fan, subset", list(subset = quote(bench_w > 0))))
      for (r in runs) {
        got <- tryCatch({
          a <- do.call(growTree, c(list(f, d, positive = s$positive), r[[2]]))
          b <- do.call(growTree, c(list(f, tbl, positive = s$positive), r[[2]]))
          sameTree(b, a)
        }, error = function(e) {
          message(name, " ", engine, " ", r[[1]], ": ", conditionMessage(e))
          NA
        })
        out[[length(out) + 1L]] <- data.frame(data = name, engine = engine, run = r[[1]], same = got)
      }
    }
    do.call(rbind, out)
  }))
  print(stats::aggregate(same ~ engine + run, equality, function(x) sprintf("%d of %d", sum(x), length(x)),
                         na.action = na.pass))
  print(equality[is.na(equality$same) | !equality$same, ], row.names = FALSE)
  cat(sprintf("identical: %d of %d\n\n", sum(equality$same, na.rm = TRUE), nrow(equality)))
  # (the finalizers of atExit() did not always stop the servers at the end)
  cluster$stop()
  server$stop()
}

# growth on a big table and its cost beside `passes` plain scans
report <- function(m, scanSeconds, scanWhat) {
  print(m$value)
  # the levels grown: the cues, or the level queries where the first
  # level's counts came with the histogram
  grown <- max(length(m$value@vostcues), m$levels)
  passes <- grown + 1L
  cat(sprintf(paste0("grew in %.1f s: %d queries, %d level queries (one pass each), %d histograms ",
                     "(the first also counts the first level where the engine packs its counts), ",
                     "%d reads of all rows, %d queries of a sample of them;\n",
                     "%s: %.2f s, %d of them (levels + 1) %.1f s: ratio %.2f\n",
                     "R: heap %.0f MB after growing, peak %.0f MB above the session before growing ",
                     "(the session then %.0f MB above its start)\n"),
              m$seconds, as.integer(m$queries), as.integer(m$levels), as.integer(m$histograms),
              as.integer(m$reads), as.integer(m$sampled),
              scanWhat, scanSeconds, passes, passes * scanSeconds, m$seconds / (passes * scanSeconds),
              m$heapMB, m$peakMB, m$sessionMB))
  cat("each query in turn:\n")
  print(data.frame(what = m$times$what, seconds = round(m$times$seconds, 2)), row.names = FALSE)
}

if (parts == "big") {
  cat(sprintf("== 2. Growing from a PostgreSQL table of %s rows x 8 predictors\n", format(rows, big.mark = ",")))
  server <- startPostgres()
  atExit(server$stop)
  pg <- server$con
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
  # PostgreSQL's own default, said here: a query runs on its process and 2
  # parallel workers, 3 cores of a machine shared with other work
  quiet("SET max_parallel_workers_per_gather = 2")
  scan <- min(vapply(1:3, function(i) system.time(dbGetQuery(pg, "SELECT y, count(*) FROM big GROUP BY y"))[["elapsed"]], 0))
  sent <- recordQueries()
  m <- measured(growTree(y ~ ., big, positive = "yes"))
  report(m, scan, "one plain GROUP BY y scan")
  tree <- m$value
  # where the time goes: the histogram (which counts the first level too),
  # a level, the family's groups
  for (what in c("a histogram of each numeric column", "the counts of the rows the last cue took",
                 "the counts of the candidate cues", "the rows by the cues of the family that take them",
                 paste("the rows by the cues of the family that take them and the counts of the rows",
                       "the path's first cue takes"))) {
    explained(pg, sent(), what)
  }

  cat("\n-- the same table with one extreme value in each numeric column\n")
  quiet("UPDATE big SET a = 1e9, b = -1e9, c = 1e12, d = -1e12, e = 1e15, f = 1e9 WHERE ctid = (SELECT min(ctid) FROM big)")
  quiet("VACUUM ANALYZE big")
  far <- measured(growTree(y ~ ., big, positive = "yes"))
  report(far, scan, "one plain GROUP BY y scan")
  frame <- dbGetQuery(pg, "SELECT * FROM big")
  frameTree <- growTree(y ~ ., frame, positive = "yes")
  rm(frame)
  invisible(gc())
  cat(sprintf("the frame's tree on the same rows: identical cues and statistics: %s\n",
              sameTree(far$value, frameTree)))
  print(frameTree)

  cat("\n-- predict() into a table\n")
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
  server$stop()
}

if (parts == "duckdb") {
  n <- 10 * rows
  cat(sprintf("== 3. Growing from a DuckDB table of %s rows x 8 predictors\n", format(n, big.mark = ",")))
  con <- dbConnect(duckdb::duckdb(), dbdir = tempfile(fileext = ".duckdb"))
  dbExecute(con, "SET threads = 4")
  dbExecute(con, "SET memory_limit = '8GB'")
  t0 <- Sys.time()
  dbExecute(con, sprintf(paste(
    "CREATE TABLE big AS SELECT a, b, c, d, e, f, g, h,",
    "CASE WHEN a + b + c / 100 + (CASE WHEN g = 'red' THEN 0.4 ELSE 0 END) + noise * 0.8 > 1.6",
    "THEN 'yes' ELSE 'no' END AS y FROM (SELECT random() AS a, random() * random() AS b,",
    "floor(random() * 100) AS c, floor(random() * 40) AS d, random() * 10 - 5 AS e,",
    "floor(random() * 7) AS f, ['red', 'green', 'blue', 'grey'][1 + floor(random() * 4)::int] AS g,",
    "['north', 'south', 'east'][1 + floor(random() * 3)::int] AS h, random() AS noise",
    "FROM range(%.0f))"), n))
  cat(sprintf("made the table in %.1f s\n", as.numeric(difftime(Sys.time(), t0, units = "secs"))))
  big <- dplyr::tbl(con, "big")
  # a group per value of the whole-numbered and text columns, per 1/100 of
  # the others (about the bins growing counts them in; a group per distinct
  # value of 1e8 would take all memory)
  key <- c(a = "floor(a * 100)", b = "floor(b * 100)", c = "c", d = "d", e = "floor(e * 100)", f = "f",
           g = "g", h = "h")
  passSQL <- paste(sprintf("SELECT '%s' AS p, CAST(%s AS VARCHAR) AS v, y, count(*) FROM big GROUP BY 2, y",
                           names(key), key), collapse = " UNION ALL ")
  pass <- min(vapply(1:2, function(i) system.time(dbGetQuery(con, passSQL))[["elapsed"]], 0))
  m <- measured(growTree(y ~ ., big, positive = "yes"))
  report(m, pass, "one GROUP BY pass over all 8 predictors")
  dbDisconnect(con, shutdown = TRUE)
}

if (parts == "clickhouse") {
  cat(sprintf("== 4. Growing from a ClickHouse cluster: %s rows over two shards\n", format(rows, big.mark = ",")))
  cluster <- startClickhouse()
  atExit(cluster$stop)
  set.seed(3)
  d <- data.frame(a = round(stats::runif(rows), 3), b = round(stats::rnorm(rows), 2),
                  c = floor(stats::runif(rows) * 100), e = round(stats::runif(rows) * 10 - 5, 2),
                  g = sample(c("red", "green", "blue", "grey"), rows, replace = TRUE),
                  stringsAsFactors = FALSE)
  d$y <- ifelse(d$a + d$b / 3 + d$c / 100 + (d$g == "red") * 0.4 + stats::runif(rows) * 0.8 > 1.6,
                "yes", "no")
  t0 <- Sys.time()
  tbl <- clickhouseTable(cluster, "big", d, engine = "MergeTree() ORDER BY tuple()")
  cat(sprintf("wrote the shards in %.1f s\n", as.numeric(difftime(Sys.time(), t0, units = "secs"))))
  scan <- min(vapply(1:3, function(i) system.time(dbGetQuery(cluster$con, "SELECT y, count() FROM big GROUP BY y"))[["elapsed"]], 0))
  m <- measured(growTree(y ~ ., tbl, positive = "yes"))
  report(m, scan, "one plain GROUP BY y pass of the cluster")
  frameTree <- growTree(y ~ ., d, positive = "yes")
  cat(sprintf("the frame's tree on the same rows: identical cues and statistics: %s\n",
              sameTree(m$value, frameTree)))
  # (the finalizers of atExit() did not always stop the servers at the end)
  cluster$stop()
}
