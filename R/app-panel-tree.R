# The app's panels of a grown result: the chosen tree (its plot, sentences
# and figures), the family along the trade-off (a point to click per tree,
# and a list) and the cues one by one.

treeUI <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(
    shiny::h4(shiny::textOutput(ns("title"))),
    shiny::uiOutput(ns("sentences")),
    shiny::plotOutput(ns("plot"), height = "560px"),
    shiny::h4("Figures"),
    shiny::div(style = "overflow-x: auto;", shiny::tableOutput(ns("stats")))
  )
}

treeServer <- function(id, grown, tree, test) {
  shiny::moduleServer(id, function(input, output, session) {
    output$title <- shiny::renderText({
      t <- tree()
      sprintf("Tree for '%s' (positive class: %s), %d cases%s", t@criterion@name,
              t@criterion@positive, length(t@criterion@result),
              if (is.null(test())) "" else sprintf(", scored on %d test cases", nrow(test())))
    })
    output$sentences <- shiny::renderUI({
      shiny::tags$ol(class = "zoroze-sentences", id = session$ns("sentence-list"),
                     lapply(describeTree(tree()), shiny::tags$li))
    })
    output$plot <- shiny::renderPlot(appDrawPlot("tree", grown(), tree(), test()), res = 96,
                                     alt = "The tree: its cues from top to bottom, the cases each exit takes as squares, and its figures")
    output$stats <- shiny::renderTable(appStatsTable(tree(), test()), digits = 3, striped = TRUE,
                                       spacing = "xs")
  })
}

familyUI <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(
    shiny::selectInput(ns("which"), "Tree shown everywhere (or click a point of the family)",
                       choices = NULL, width = "480px"),
    shiny::plotOutput(ns("roc"), height = "520px", click = ns("click")),
    shiny::p("The tree shown is ringed in red."),
    shiny::h4("The family"),
    shiny::tableOutput(ns("table"))
  )
}

familyServer <- function(id, grown, chosen, tree, test) {
  shiny::moduleServer(id, function(input, output, session) {
    shiny::observeEvent(grown(), {
      shiny::updateSelectInput(session, "which", choices = appTreeChoices(grown()$family),
                               selected = "grown")
    })
    shiny::observeEvent(input$which, if (nzchar(input$which)) chosen(input$which),
                        ignoreInit = TRUE)
    shiny::observeEvent(input$click, {
      i <- appNearestTree(grown()$family, input$click$x, input$click$y)
      if (!is.null(i)) {
        chosen(as.character(i))
        shiny::updateSelectInput(session, "which", selected = as.character(i))
      }
    })
    output$roc <- shiny::renderPlot(appDrawPlot("family", grown(), tree(), test()), res = 96,
                                    alt = "The family of trees in ROC space, one numbered point per tree")
    output$table <- shiny::renderTable({
      s <- grown()$family$stats
      s$chosen <- ifelse(as.character(s$tree) == chosen(), "shown", "")
      s
    }, digits = 3, striped = TRUE, spacing = "xs")
  })
}

cuesUI <- function(id) {
  ns <- shiny::NS(id)
  shiny::tagList(
    shiny::plotOutput(ns("plot"), height = "520px"),
    shiny::h4("Every predictor's best cue"),
    shiny::tableOutput(ns("table"))
  )
}

cuesServer <- function(id, grown, tree, test) {
  shiny::moduleServer(id, function(input, output, session) {
    figures <- shiny::reactiveVal(NULL)
    output$plot <- shiny::renderPlot({
      figures(appDrawPlot("cues", grown(), tree(), test()))
    }, res = 96, alt = "Every predictor's best single cue in ROC space")
    output$table <- shiny::renderTable({
      f <- figures()
      shiny::req(f)
      f[, intersect(c("cue", "exit", "sens", "spec", "bacc", "acc", "bacc.new"), names(f))]
    }, digits = 3, striped = TRUE, spacing = "xs")
  })
}
