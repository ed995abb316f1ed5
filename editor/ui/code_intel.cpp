#include "editor/ui/code_intel.h"

#include "analysis/lexer.h"
#include "editor/ui/code_max.h"

#include <QKeyEvent>
#include <QtConcurrent/QtConcurrentRun>

namespace penlow {

namespace {

using Sci = QsciScintillaBase;

// Runs on the worker: everything the window shows of an analysis, made from one copy of the
// text, so that nothing of it waits on the GUI thread.
std::shared_ptr<const CodeSnapshot> Analyse(std::string text, uint64_t revision, const analysis::Vocabulary& vocabulary,
                                            const analysis::Options& options) {
  auto s = std::make_shared<CodeSnapshot>();
  s->revision = revision;
  s->text = std::move(text);
  s->analysis = analysis::Analyze(s->text, vocabulary, options);
  s->outline = analysis::Outline(s->analysis);
  s->folds = analysis::FoldLines(s->analysis);
  return s;
}

}  // namespace

CodeIntel::CodeIntel(CodeMax* control, std::shared_ptr<const analysis::Vocabulary> vocabulary, QObject* parent)
    : QObject(parent), control_(control), vocabulary_(std::move(vocabulary)) {
  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  connect(&pause_, &QTimer::timeout, this, &CodeIntel::Start);
  connect(&worker_, &QFutureWatcher<std::shared_ptr<const CodeSnapshot>>::finished, this, &CodeIntel::Finished);
  connect(control_, &CodeMax::Change, this, &CodeIntel::Changed);
  connect(control_, &Sci::SCN_CHARADDED, this, &CodeIntel::CharAdded);
  connect(control_, &Sci::SCN_DWELLSTART, this, [this](int position, int, int) { DwellStart(position); });
  connect(control_, &Sci::SCN_DWELLEND, this,
          [this](int, int, int) { control_->SendScintilla(Sci::SCI_CALLTIPCANCEL); });
  control_->installEventFilter(this);
  pause_.start();
}

CodeIntel::~CodeIntel() {
  // The worker holds its own copies; waiting only keeps a finished task from outliving the run.
  worker_.waitForFinished();
}

void CodeIntel::SetKind(analysis::ServerKind kind, bool fragment) {
  if (kind == kind_ && fragment == fragment_) return;
  kind_ = kind;
  fragment_ = fragment;
  Changed();
}

void CodeIntel::SetLive(bool on) {
  live_ = on;
  if (!on) {
    pause_.stop();
    return;
  }
  Start();
}

bool CodeIntel::Busy() const {
  return live_ && (pause_.isActive() || worker_.isRunning() || !latest_ || latest_->revision != revision_);
}

void CodeIntel::Changed() {
  ++revision_;
  // A program just opened is shown analysed at once; typing is waited for.
  if (live_) pause_.start(latest_ ? kPauseMs : 0);
}

void CodeIntel::Start() {
  if (!live_) return;
  if (worker_.isRunning()) {
    again_ = true;
    return;
  }
  // The worker keeps the vocabulary alive itself: the window may close before it ends.
  worker_.setFuture(QtConcurrent::run(
      [vocabulary = vocabulary_, options = options(), revision = revision_, text = control_->Text()]() mutable {
        return Analyse(std::move(text), revision, *vocabulary, options);
      }));
}

void CodeIntel::Finished() {
  std::shared_ptr<const CodeSnapshot> s = worker_.result();
  if (again_) {
    again_ = false;
    Start();
  }
  // A result for a text that has changed since is dropped: the next one is on its way.
  if (live_ && s && s->revision == revision_) Show(std::move(s));
}

std::shared_ptr<const CodeSnapshot> CodeIntel::Current() {
  if (latest_ && latest_->revision == revision_) return latest_;
  std::shared_ptr<const CodeSnapshot> s = Analyse(control_->Text(), revision_, *vocabulary_, options());
  if (live_) {
    Show(s);
  } else {
    latest_ = s;
  }
  return s;
}

void CodeIntel::Show(std::shared_ptr<const CodeSnapshot> snapshot) {
  latest_ = std::move(snapshot);
  Rejoin();
  control_->SetFoldLevels(latest_->folds);
  control_->MarkProblems(problems_);
  emit Updated();
}

void CodeIntel::Rejoin() {
  if (!latest_) return;
  compile_ = CurrentCompileProblems(compile_, latest_->text);
  problems_ = MergeProblems(live_ ? latest_->analysis.problems : std::vector<analysis::Problem>{}, compile_);
}

void CodeIntel::SetCompileOutput(std::string_view output) {
  compile_ = CompileProblems(output);
  std::shared_ptr<const CodeSnapshot> s = Current();
  AnchorCompileProblems(compile_, s->text);
  Rejoin();
  control_->MarkProblems(problems_);
  emit Updated();
}

void CodeIntel::CharAdded(int ch) {
  if (ch < 0 || ch > 255 || !analysis::IsNameChar(static_cast<char>(ch))) return;
  // A list already open follows the typing by itself.
  if (control_->SendScintilla(Sci::SCI_AUTOCACTIVE) == 0) Complete(true);
}

bool CodeIntel::eventFilter(QObject* watched, QEvent* event) {
  // Enter chooses from the list only when that changes the text: a name typed out in full
  // ends its line, as it would without the list.
  if (watched == control_ && event->type() == QEvent::KeyPress && control_->SendScintilla(Sci::SCI_AUTOCACTIVE) != 0) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const std::string chosen = control_->CompletionChosen();
      if (!chosen.empty() && analysis::EqualsNoCase(TypedName(), chosen)) control_->SendScintilla(Sci::SCI_AUTOCCANCEL);
    }
  }
  return QObject::eventFilter(watched, event);
}

std::string CodeIntel::TypedName() const {
  long at = control_->SendScintilla(Sci::SCI_GETCURRENTPOS);
  std::string name;
  while (at > 0) {
    const char c = static_cast<char>(control_->SendScintilla(Sci::SCI_GETCHARAT, static_cast<unsigned long>(at - 1)));
    if (!analysis::IsNameChar(c)) break;
    name.insert(name.begin(), c);
    --at;
  }
  return name;
}

void CodeIntel::Complete(bool typed) {
  if (typed && TypedName().size() < static_cast<size_t>(kCompletionPrefix)) return;
  // Before the text is read in place: listing the programs goes to the server.
  std::vector<std::string> programs = programNames_ ? programNames_(!typed) : std::vector<std::string>{};
  std::shared_ptr<const CodeSnapshot> s = typed && latest_ ? latest_ : Current();
  const int caret = static_cast<int>(control_->SendScintilla(Sci::SCI_GETCURRENTPOS));
  const analysis::Position at = control_->LineColumnAt(caret);
  // Everything before the caret is one piece of the control's buffer while typing (its gap is
  // at the caret), so completion reads it where it is, without a copy of the whole text.
  const char* before =
      reinterpret_cast<const char*>(control_->SendScintilla(Sci::SCI_GETRANGEPOINTER, 0UL, static_cast<long>(caret)));
  const std::string_view text(before, static_cast<size_t>(caret));
  analysis::Completion c = analysis::CompleteAt(text, s->analysis, *vocabulary_, at, programs);
  if (typed && (c.prefix.size() < static_cast<size_t>(kCompletionPrefix) ||
                (c.items.size() == 1 && analysis::EqualsNoCase(c.items[0].text, c.prefix))))
    return;
  control_->ShowCompletion(at.column - c.column, c.items);
}

void CodeIntel::DwellStart(int position) {
  if (position < 0 || !hover_) return;
  std::shared_ptr<const CodeSnapshot> s = Current();
  const analysis::Position at = control_->LineColumnAt(position);
  std::string_view tip = analysis::HoverAt(s->text, s->analysis, *vocabulary_, *hover_, at);
  if (!tip.empty()) control_->ShowTip(position, std::string(tip));
}

}  // namespace penlow
