# The app's downloads of the chosen tree: its sentences, a query in the SQL
# of an engine, an .rds file for R, and the plots as PNG or PDF.

downloadUI <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(
    shiny::h4("The tree in words"),
    shiny::downloadButton(ns("text"), "Sentences (.txt)"),
    shiny::h4("The tree as SQL"),
    shiny::fluidRow(
      shiny::column(4, shiny::selectInput(ns("engine"), "Engine", choices = appEngines)),
      shiny::column(4, shiny::textInput(ns("table"), "Table of the cases", value = "cases"))
    ),
    shiny::downloadButton(ns("sql"), "SQL query (.sql)"),
    shiny::verbatimTextOutput(ns("sqlShown")),
    shiny::h4("The tree for R"),
    shiny::downloadButton(ns("rds"), "Tree (.rds, read with readRDS())"),
    shiny::h4("The plots"),
    shiny::selectInput(ns("plot"), "Plot", choices = c("The tree" = "tree", "The family" = "family",
                                                       "The cues" = "cues")),
    shiny::downloadButton(ns("png"), "PNG"),
    shiny::downloadButton(ns("pdf"), "PDF")
  )
}

downloadServer <- function(id, grown, tree, test) {
  shiny::moduleServer(id, function(input, output, session) {
    stem <- shiny::reactive(paste0("tree-", gsub("[^A-Za-z0-9]+", "-", tree()@criterion@name)))
    query <- shiny::reactive(appTreeQuery(tree(), input$engine, input$table))
    output$sqlShown <- shiny::renderText(query())
    output$text <- shiny::downloadHandler(
      filename = function() paste0(stem(), ".txt"),
      content = function(file) writeLines(appTreeText(tree()), file)
    )
    output$sql <- shiny::downloadHandler(
      filename = function() paste0(stem(), "-", input$engine, ".sql"),
      content = function(file) writeLines(query(), file)
    )
    output$rds <- shiny::downloadHandler(
      filename = function() paste0(stem(), ".rds"),
      content = function(file) saveRDS(tree(), file)
    )
    draw <- function(device, ...) {
      function(file) {
        device(file, ...)
        on.exit(grDevices::dev.off())
        appDrawPlot(input$plot, grown(), tree(), test())
      }
    }
    output$png <- shiny::downloadHandler(
      filename = function() paste0(stem(), "-", input$plot, ".png"),
      content = draw(grDevices::png, width = 1200, height = 1000, res = 120)
    )
    output$pdf <- shiny::downloadHandler(
      filename = function() paste0(stem(), "-", input$plot, ".pdf"),
      content = draw(grDevices::pdf, width = 10, height = 8.5)
    )
  })
}
