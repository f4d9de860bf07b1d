#' @include app-data.R app-grow.R
NULL

#' Grow, read, choose and deploy a tree in the browser
#'
#' A Shiny app for people who do not write R: load cases, choose the
#' criterion, its positive class and the predictors, set the goal and the
#' limits of [growTree()], grow, and see the tree as its plot (icon arrays of
#' who leaves where), its sentences and its figures; see the family of
#' [growTrees()] along the trade-off of sensitivity and specificity and
#' choose a tree by clicking its point or from a list; see every predictor's
#' best cue ([plotCues()]); score the chosen tree on a second file or on a
#' held-out share of the cases; and download the tree as sentences, as SQL
#' (standard SQL, SQLite or PostgreSQL, written by [treeSQL()]), as an `.rds`
#' file to read in R with [readRDS()], and the plots as PNG or PDF.
#'
#' From a shell: `Rscript -e 'zoroze::fftApp()'`, or with a file of cases
#' `Rscript -e 'zoroze::fftApp("cases.csv")'`; the app prints its address
#' (`Listening on http://127.0.0.1:...`) to open in a browser, or opens one
#' itself with `launch.browser = TRUE` (in an interactive R session it
#' does by default). Stop it with Ctrl-C.
#'
#' The app reads the files that are uploaded to it, and no other: CSV or TSV
#' files (comma, semicolon or tab between the columns, a header line of
#' column names), of at most `maxUpload` bytes. It never evaluates text
#' typed in the page as R: the formula is made of the chosen columns' names,
#' cue costs are read as `name = number` pairs, and the table name of the SQL
#' download is quoted by the engine's rules. A file that is not a table, a
#' criterion of one class, a column of one value, a predictor with nearly as
#' many labels as cases or a file over the limit gives a message in the page
#' and the app goes on.
#'
#' A criterion of more than two classes is read as its positive class
#' against the others ("not setosa"). Growing shows a progress bar. Cases of
#' at least `getOption("zoroze.app.backgroundRows", 20000)` rows grow in a
#' background R process when the packages future and promises are
#' installed, so that the page goes on answering clicks meanwhile (with
#' future's plan, or two background processes when the plan is
#' sequential); smaller ones grow at once, faster than a background
#' process starts.
#'
#' @param data The cases to start with: a data frame, the path of a CSV or
#'   TSV file, or a database table (a `tbl_sql` of dbplyr, whose rows are
#'   read into R); `NULL` to start with a data set of R.
#' @param maxUpload The largest file, in bytes, the app reads or accepts as
#'   an upload; by default the option `zoroze.app.maxUpload`, else 50 MB.
#' @param ... Passed to [shiny::shinyApp()]'s `options` (e.g. `port`,
#'   `launch.browser`, `host`: the default host is 127.0.0.1, this machine
#'   only).
#' @return A Shiny app object: printing it (as the console does) or
#'   [shiny::runApp()] runs it.
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   fftApp(MASS::Pima.tr)
#' }
#' @export
fftApp <- function(data = NULL, maxUpload = getOption("zoroze.app.maxUpload", 50 * 1024^2), ...) {
  if (!hasPackage("shiny")) {
    stop("fftApp() needs the package shiny: install it with install.packages(\"shiny\")",
         call. = FALSE)
  }
  maxUpload <- appMaxUpload(maxUpload)
  start <- appStartData(data, maxUpload)
  old <- NULL
  shiny::shinyApp(
    ui = appUI(start),
    server = appServer(start, maxUpload),
    onStart = function() {
      # shiny refuses larger uploads itself; the margin leaves the message
      # about the limit to the app for files just above it
      old <<- options(shiny.maxRequestSize = maxUpload + 1024^2)
      shiny::onStop(function() {
        options(old)
        appRestorePlan()
      })
    },
    options = list(...)
  )
}

# The cases fftApp() starts with: list(cases, name), or NULL.
appStartData <- function(data, maxUpload) {
  if (is.null(data)) return(NULL)
  if (is.character(data) && length(data) == 1L) {
    return(list(cases = appReadTable(path.expand(data), maxUpload = maxUpload),
                name = basename(data)))
  }
  if (inherits(data, "tbl_sql")) {
    if (!hasPackage("dplyr")) stop("reading a database table needs the package dplyr", call. = FALSE)
    return(list(cases = as.data.frame(dplyr::collect(data)), name = "the database table"))
  }
  if (is.data.frame(data)) return(list(cases = as.data.frame(data), name = "the data given to fftApp()"))
  stop("'data' must be a data frame, the path of a CSV or TSV file, or a database table",
       call. = FALSE)
}

# ---- the page ---------------------------------------------------------------

appCSS <- "
body { font-size: 15px; }
.zoroze-title { color: #0072B2; margin: 10px 0 4px 0; }
.zoroze-sub { color: #555; margin-bottom: 12px; }
.well { padding: 12px 14px; }
.well h4 { color: #0072B2; margin-top: 14px; font-size: 16px; }
#grow { background: #0072B2; color: white; font-weight: bold; width: 100%; font-size: 17px; }
#grow:hover, #grow:focus { background: #005a8c; color: white; }
a:focus, button:focus, input:focus, select:focus, .selectize-input.focus {
  outline: 3px solid #E69F00 !important; outline-offset: 1px; }
.zoroze-sentences { font-size: 17px; line-height: 1.5; margin: 6px 0 12px 0; }
.zoroze-sentences li { margin-bottom: 2px; }
.zoroze-note { color: #7a5200; }
.shiny-output-error-validation { color: #a33; font-size: 16px; font-weight: bold; margin: 10px 0; }
.table { font-size: 14px; }
.zoroze-settings { margin: 10px 0 4px 0; }
.zoroze-settings summary { display: list-item; color: #0072B2; font-size: 16px; cursor: pointer; margin-bottom: 8px; }
.well .form-group { margin-bottom: 10px; }
pre.shiny-text-output { white-space: pre-wrap; word-break: break-word; font-size: 13px; }
"

appUI <- function(start) {
  shiny::fluidPage(
    title = "zoroze: fast-and-frugal trees", lang = "en",
    shiny::tags$head(shiny::tags$style(shiny::HTML(appCSS))),
    shiny::h2("Fast-and-frugal trees", class = "zoroze-title"),
    shiny::div(class = "zoroze-sub",
               "Load cases, choose what to predict, grow a tree, read it, choose one along the trade-off, and download it."),
    shiny::sidebarLayout(
      shiny::sidebarPanel(
        width = 3,
        dataInputUI("data", start),
        settingsUI("settings"),
        heldOutUI("test"),
        shiny::actionButton("grow", "Grow", icon = shiny::icon("tree"))
      ),
      shiny::mainPanel(
        width = 9,
        shiny::uiOutput("messages", role = "status"),
        shiny::tabsetPanel(
          id = "tabs",
          shiny::tabPanel("Cases", value = "cases", dataViewUI("data")),
          shiny::tabPanel("Tree", value = "tree", treeUI("tree")),
          shiny::tabPanel("Family", value = "family", familyUI("family")),
          shiny::tabPanel("Cues", value = "cues", cuesUI("cues")),
          shiny::tabPanel("Download", value = "download", downloadUI("download"))
        )
      )
    )
  )
}

# ---- the server -------------------------------------------------------------

appServer <- function(start, maxUpload) {
  function(input, output, session) {
    cases <- dataServer("data", start, maxUpload)
    settings <- settingsServer("settings", cases)
    heldOut <- heldOutServer("test", maxUpload)

    # The result of the last click on Grow (NULL before the first): a grown
    # result of appGrow(), or list(error). Large cases grow in a background
    # R process (appGrowLater()), so that the page answers meanwhile; a
    # click's result is kept only when no later click came after it.
    grownVal <- shiny::reactiveVal(NULL)
    clicks <- 0L
    shiny::observeEvent(input$grow, {
      clicks <<- clicks + 1L
      mine <- clicks
      # (the click's number makes each result new, so that growing again
      # with the same choices shows the grown tree again)
      keep <- function(result) if (mine == clicks) grownVal(c(result, click = mine))
      tryCatch({
        all <- cases()
        if (is.null(all)) stop("load cases first", call. = FALSE)
        choice <- appCheckChoice(all, settings$response(), settings$positive(),
                                 settings$predictors())
        s <- settings$settings()
        how <- heldOut()
        train <- all
        test <- NULL
        if (how$mode == "share") {
          parts <- appSplit(all, choice$response, how$share)
          train <- parts$train
          test <- appMatchTypes(parts$test, all, choice$response, choice$positive,
                                choice$predictors)
        }
        finish <- function(result) {
          result$choice <- choice
          result$heldOut <- test
          result$error <- NULL
          result
        }
        if (appInBackground(nrow(train))) {
          appGrowLater(train, choice, s, session,
                       done = function(result) keep(finish(result)),
                       failed = function(message) keep(list(error = message)))
        } else {
          result <- shiny::withProgress(message = "Growing", value = 0, {
            appGrow(train, choice, s, progress = function(share, what) {
              shiny::setProgress(share, detail = what)
            })
          })
          keep(finish(result))
        }
      }, error = function(e) keep(list(error = conditionMessage(e))))
      # nothing is returned, so that a background grow holds up no output
      NULL
    })
    grown <- shiny::reactive({
      shiny::req(grownVal())
    })

    # the tree chosen: "grown" or a family tree's number
    chosen <- shiny::reactiveVal("grown")
    shiny::observeEvent(grown(), chosen("grown"))

    ok <- shiny::reactive({
      g <- grown()
      shiny::validate(shiny::need(is.null(g$error), g$error))
      g
    })
    tree <- shiny::reactive(appChosenTree(ok(), chosen()))

    # the test cases: the held-out share, or the second file in the grown
    # tree's column types
    test <- shiny::reactive({
      g <- ok()
      how <- heldOut()
      if (how$mode == "share") return(list(cases = g$heldOut, error = NULL))
      if (how$mode != "file" || is.null(how$cases)) return(list(cases = NULL, error = how$error))
      tryCatch(list(cases = appMatchTypes(how$cases, g$cases, g$choice$response,
                                          g$choice$positive, g$choice$predictors),
                    error = NULL),
               error = function(e) list(cases = NULL, error = conditionMessage(e)))
    })
    testCases <- shiny::reactive(test()$cases)

    output$messages <- shiny::renderUI({
      g <- grownVal()
      problems <- c(g$error, if (!is.null(g) && is.null(g$error)) test()$error)
      notes <- if (!is.null(g) && is.null(g$error)) g$notes
      shiny::tagList(
        lapply(problems, function(p) shiny::div(class = "alert alert-danger", role = "alert", p)),
        if (length(notes)) shiny::div(class = "alert alert-warning zoroze-note",
                                      shiny::tags$ul(lapply(notes, shiny::tags$li)))
      )
    })
    # the page shows the tree once one is grown
    shiny::observeEvent(grown(), {
      if (is.null(grown()$error)) shiny::updateTabsetPanel(session, "tabs", selected = "tree")
    })

    treeServer("tree", ok, tree, testCases)
    familyServer("family", ok, chosen, tree, testCases)
    cuesServer("cues", ok, tree, testCases)
    downloadServer("download", ok, tree, testCases)
  }
}
