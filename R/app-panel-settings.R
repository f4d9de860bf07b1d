# The app's panel of choices for growing: the criterion, its positive
# class, the predictors, and the settings of growTree().

settingsUI <- function(id) {
  ns <- shiny::NS(id)
  goals <- c("balanced accuracy" = "bacc", "accuracy" = "acc", "weighted accuracy" = "wacc",
             "cost" = "cost", "d'" = "dprime")
  shiny::tagList(
    shiny::h4("What to predict"),
    shiny::selectInput(ns("response"), "Criterion (the column of the classes)", choices = NULL),
    shiny::selectInput(ns("positive"), "Positive class", choices = NULL),
    shiny::selectizeInput(ns("predictors"), "Predictors", choices = NULL, multiple = TRUE),
    # folded, so that the page fits a laptop's screen with the Grow button
    shiny::tags$details(
      class = "zoroze-settings",
      shiny::tags$summary("Settings: goal, costs, number of cues, algorithm"),
    shiny::selectInput(ns("goal"), "Goal", choices = goals),
    shiny::conditionalPanel(
      "input.goal == 'wacc'", ns = ns,
      shiny::sliderInput(ns("sensW"), "Weight of sensitivity", min = 0, max = 1, value = 0.5, step = 0.05)
    ),
    shiny::conditionalPanel(
      "input.goal == 'cost'", ns = ns,
      shiny::fluidRow(
        shiny::column(6, shiny::numericInput(ns("costMiss"), "Cost of a miss", value = 1, min = 0)),
        shiny::column(6, shiny::numericInput(ns("costFalseAlarm"), "Cost of a false alarm", value = 1, min = 0))
      ),
      shiny::textInput(ns("cueCosts"), "Cue costs (name = cost, ...)", placeholder = "glu = 0.2, age = 0")
    ),
    shiny::fluidRow(
      shiny::column(6, shiny::numericInput(ns("maxCues"), "Most cues", value = 4, min = 1, max = 10, step = 1)),
      shiny::column(6, shiny::numericInput(ns("minExit"), "Fewest cases an exit takes", value = NA, min = 1, step = 1))
    ),
    shiny::selectInput(ns("algorithm"), "Algorithm",
                       choices = c("fan (the default)" = "fan", "dynamic" = "dynamic", "static" = "static"))
    )
  )
}

# Returns reactives: response, positive, predictors and settings (the
# checked settings of appSettings(), an error when they are wrong).
settingsServer <- function(id, cases) {
  shiny::moduleServer(id, function(input, output, session) {
    # a change of a column's type keeps the choices that still apply; new
    # cases or a new criterion start from the defaults
    shiny::observeEvent(cases(), {
      d <- cases()
      current <- shiny::isolate(input$response)
      # the last column of two classes is the usual place of the criterion
      two <- names(d)[vapply(d, function(x) length(appClasses(x)) == 2L, logical(1))]
      response <- if (length(current) && current %in% names(d)) current
        else if (length(two)) two[length(two)] else names(d)[ncol(d)]
      shiny::updateSelectInput(session, "response", choices = names(d), selected = response)
    })
    lastResponse <- shiny::reactiveVal(NULL)
    shiny::observeEvent(list(cases(), input$response), {
      d <- cases()
      shiny::req(d, input$response %in% names(d))
      same <- identical(lastResponse(), input$response)
      lastResponse(input$response)
      classes <- appClasses(d[[input$response]])
      positive <- shiny::isolate(input$positive)
      shiny::updateSelectInput(session, "positive", choices = classes,
                               selected = if (same && length(positive) && positive %in% classes) positive
                                 else if (length(classes) >= 2L) classes[2L] else classes)
      others <- setdiff(names(d), input$response)
      kept <- intersect(shiny::isolate(input$predictors), others)
      shiny::updateSelectizeInput(session, "predictors", choices = others,
                                  selected = if (same && length(kept)) kept else others)
    })
    list(
      response = shiny::reactive(input$response),
      positive = shiny::reactive(input$positive),
      predictors = shiny::reactive(input$predictors),
      settings = shiny::reactive({
        # a control the page has not sent yet holds its initial value
        or <- function(x, default) if (is.null(x)) default else x
        goal <- or(input$goal, "bacc")
        appSettings(goal = goal, sens.w = or(input$sensW, 0.5),
                    cost = c(hi = 0, fa = or(input$costFalseAlarm, 1), mi = or(input$costMiss, 1), cr = 0),
                    cueCosts = if (goal == "cost") appCueCosts(input$cueCosts, input$predictors),
                    maxCues = or(input$maxCues, 4), minExit = input$minExit,
                    algorithm = or(input$algorithm, "fan"))
      })
    )
  })
}
