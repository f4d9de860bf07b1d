% Please edit documentation in R/plot-cues.R
\name{plotCues}
\alias{plotCues}
\title{Plot the accuracy of every predictor's best single cue}
\usage{
plotCues(
  formula,
  data,
  newdata = NULL,
  goal = c("bacc", "acc", "wacc", "cost"),
  top = 5,
  main = NULL,
  greyscale = FALSE,
  cex = 1,
  col = NULL,
  ...
)
}
\arguments{
\item{formula}{\code{response ~ predictors}, as for \code{\link[=growTree]{growTree()}}.}

\item{data}{A data frame.}

\item{newdata}{A data frame with the response and the predictors, to score
the cues on.}

\item{goal}{The goal the cues are grown for and ranked by: \code{"bacc"},
\code{"acc"}, \code{"wacc"} or \code{"cost"} (ranked lowest first).}

\item{top}{How many of the best cues to number and name.}

\item{main}{A title; by default the response and its positive class.}

\item{greyscale}{Draw in greys only.}

\item{cex}{The size of the text, relative to the default.}

\item{col}{The colours of the negative and the positive class (two
colours or a palette function); see \code{\link[=plot.fftree]{plot.fftree()}}.}

\item{...}{Passed to \code{\link[=growTree]{growTree()}}: e.g. \code{sens.w}, \code{cost}, \code{positive},
\code{minExit}.}
}
\value{
Invisibly, a data frame with one row per cue, best first:
\code{variable}, \code{cue} (the cue in words), \code{exit} (its class), \code{pred} (1 for
the positive class, 0 for the negative), \code{hi}, \code{fa},
\code{mi}, \code{cr}, \code{sens}, \code{spec}, \code{bacc}, \code{acc}, \code{wacc}, \code{cost}, and with
\code{newdata} \code{sens.new}, \code{spec.new}, \code{bacc.new}, \code{acc.new}, \code{wacc.new},
\code{cost.new}.
}
\description{
For each predictor, the best cue on it alone is grown for \code{goal}
(\code{growTree(response ~ predictor, data, maxCues = 1, goal = goal, ...)}): a
tree of one cue, whose other cases get the other class. Each cue is a
point in ROC space, its false alarm rate (1 - specificity) against its
hit rate (sensitivity), coloured by its exit class; the chance diagonal
is dashed. The \code{top} best cues by the goal are numbered and named in the
key beside the plot. Predictors on which no cue beats always predicting
one class are left out.
}
\details{
With \code{newdata} each cue is scored on those cases as well (\code{\link[=scoreTree]{scoreTree()}})
and drawn as a hollow point joined to its training point.
}
\examples{
cues <- plotCues(type ~ ., MASS::Pima.tr, newdata = MASS::Pima.te)
cues[, c("cue", "sens", "spec", "bacc", "bacc.new")]
}
