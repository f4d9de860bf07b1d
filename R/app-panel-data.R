# The app's panel of cases: where they come from (the data the app was
# started with, a data set of R, an uploaded file), their first rows, each
# column's type and the change of a type the file guessed wrong.

dataInputUI <- function(id, start) {
  ns <- shiny::NS(id)
  sets <- appDatasets()
  sets <- sets[vapply(sets, function(s) s$available(), logical(1))]
  sources <- c(if (!is.null(start)) stats::setNames("start", paste("Use", start$name)),
               "A data set that ships with R" = "dataset", "Upload a CSV or TSV file" = "upload")
  shiny::tagList(
    shiny::h4("Cases"),
    shiny::radioButtons(ns("source"), "Where the cases come from", choices = sources,
                        selected = sources[[1L]]),
    shiny::conditionalPanel(
      "input.source == 'dataset'", ns = ns,
      shiny::selectInput(ns("dataset"), "Data set",
                         choices = stats::setNames(names(sets), vapply(sets, `[[`, "", "label")))
    ),
    shiny::conditionalPanel(
      "input.source == 'upload'", ns = ns,
      shiny::fileInput(ns("upload"), "CSV or TSV file (a header line of column names)",
                       accept = c(".csv", ".tsv", ".txt", ".tab", "text/csv",
                                  "text/tab-separated-values", "text/plain"))
    ),
    shiny::uiOutput(ns("problem"))
  )
}

dataViewUI <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(
    shiny::h4(shiny::textOutput(ns("summary"))),
    shiny::h4("Columns"),
    shiny::tableOutput(ns("columns")),
    shiny::fluidRow(
      shiny::column(4, shiny::selectInput(ns("typeColumn"), "Change the type of column", choices = NULL)),
      shiny::column(3, shiny::selectInput(ns("type"), "to", choices = appTypes)),
      shiny::column(3, shiny::br(), shiny::actionButton(ns("setType"), "Change type"))
    ),
    shiny::h4("The first rows"),
    shiny::div(style = "overflow-x: auto;", shiny::tableOutput(ns("head")))
  )
}

# Returns the cases, a reactive (NULL until there are some).
dataServer <- function(id, start, maxUpload) {
  shiny::moduleServer(id, function(input, output, session) {
    problem <- shiny::reactiveVal(NULL)
    cases <- shiny::reactiveVal(NULL)
    loaded <- shiny::reactive({
      source <- input$source
      shiny::req(source)
      tryCatch({
        out <- switch(source,
          start = start$cases,
          dataset = {
            shiny::req(input$dataset)
            appDataset(input$dataset)
          },
          upload = {
            shiny::req(input$upload)
            appReadTable(input$upload$datapath, input$upload$name, maxUpload)
          })
        problem(NULL)
        out
      }, error = function(e) {
        problem(conditionMessage(e))
        NULL
      })
    })
    shiny::observe(cases(loaded()))
    shiny::observeEvent(cases(), {
      shiny::updateSelectInput(session, "typeColumn", choices = names(cases()))
    })
    shiny::observeEvent(input$typeColumn, {
      x <- cases()[[input$typeColumn]]
      if (!is.null(x)) shiny::updateSelectInput(session, "type", selected = appTypeOf(x))
    })
    shiny::observeEvent(input$setType, {
      tryCatch({
        cases(appSetType(cases(), input$typeColumn, input$type))
        problem(NULL)
      }, error = function(e) problem(conditionMessage(e)))
    })
    output$problem <- shiny::renderUI({
      if (!is.null(problem())) shiny::div(class = "alert alert-danger", role = "alert", problem())
    })
    output$summary <- shiny::renderText({
      shiny::validate(shiny::need(cases(), "No cases yet: choose a data set or upload a file."))
      sprintf("%d cases, %d columns", nrow(cases()), ncol(cases()))
    })
    output$columns <- shiny::renderTable({
      shiny::req(cases())
      appColumns(cases())
    }, striped = TRUE, spacing = "xs")
    output$head <- shiny::renderTable({
      shiny::req(cases())
      utils::head(cases(), 8L)
    }, striped = TRUE, spacing = "xs")
    cases
  })
}
