# The app's choice of test cases: none, a held-out share of the cases, or a
# second file.

heldOutUI <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(
    shiny::h4("Test cases"),
    shiny::radioButtons(ns("mode"), "Score the tree on",
                        choices = c("No test cases" = "none", "A held-out share of the cases" = "share",
                                    "A second file" = "file")),
    shiny::conditionalPanel(
      "input.mode == 'share'", ns = ns,
      shiny::sliderInput(ns("share"), "Share held out", min = 0.1, max = 0.5, value = 0.3, step = 0.05)
    ),
    shiny::conditionalPanel(
      "input.mode == 'file'", ns = ns,
      shiny::fileInput(ns("file"), "CSV or TSV file of test cases",
                       accept = c(".csv", ".tsv", ".txt", ".tab", "text/csv",
                                  "text/tab-separated-values", "text/plain"))
    )
  )
}

# Returns a reactive list(mode, share, cases, error): the cases of a second
# file as read, or the message of why it could not be.
heldOutServer <- function(id, maxUpload) {
  shiny::moduleServer(id, function(input, output, session) {
    file <- shiny::reactive({
      if (is.null(input$file)) return(list(cases = NULL, error = "upload the file of test cases"))
      tryCatch(list(cases = appReadTable(input$file$datapath, input$file$name, maxUpload), error = NULL),
               error = function(e) list(cases = NULL, error = conditionMessage(e)))
    })
    shiny::reactive({
      mode <- if (is.null(input$mode)) "none" else input$mode
      got <- if (mode == "file") file() else list(cases = NULL, error = NULL)
      list(mode = mode, share = input$share, cases = got$cases, error = got$error)
    })
  })
}
