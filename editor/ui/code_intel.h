// The live analysis of one editor window. Once typing pauses, the text is analysed on a worker
// thread (a keystroke only restarts a timer); the result gives the control its fold levels and
// problem marks and the frame its Outline and Problems docks. Completion, hover and the
// commands that look a name up ask for the analysis of the text as it is at that moment.
#pragma once

#include "analysis/analysis.h"
#include "analysis/hover.h"
#include "analysis/queries.h"
#include "editor/core/problems.h"

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace penlow {

class CodeMax;

// One text and what the engine made of it.
struct CodeSnapshot {
  uint64_t revision = 0;  // of the control's text it was made from
  std::string text;
  analysis::Analysis analysis;
  std::vector<analysis::OutlineEntry> outline;
  std::vector<analysis::FoldLine> folds;
};

class CodeIntel : public QObject {
  Q_OBJECT
 public:
  // How long typing pauses before the text is analysed again.
  static constexpr int kPauseMs = 300;
  // Completion opens by itself once a name is this long.
  static constexpr int kCompletionPrefix = 3;

  CodeIntel(CodeMax* control, std::shared_ptr<const analysis::Vocabulary> vocabulary, QObject* parent = nullptr);
  ~CodeIntel() override;

  // The server's kind, and whether the program is an include item (read as a fragment: the jump
  // targets and block ends its includers provide are not problems).
  void SetKind(analysis::ServerKind kind, bool fragment = false);
  analysis::Options options() const {
    analysis::Options o;
    o.kind = kind_;
    o.fragment = fragment_;
    return o;
  }
  const analysis::Vocabulary& vocabulary() const { return *vocabulary_; }
  void SetHoverLines(std::shared_ptr<const analysis::HoverTable> table) { hover_ = std::move(table); }
  // The program names completion offers after CALL and ENTER, asked for when first needed.
  void SetProgramNames(std::function<std::vector<std::string>(bool fresh)> names) { programNames_ = std::move(names); }

  // Off, nothing follows typing: no analysis, folds, marks or live problems. On, the text is
  // analysed at once.
  void SetLive(bool on);
  bool Live() const { return live_; }
  // True while an analysis of the text as it is now is due or running.
  bool Busy() const;

  // The last analysis shown, which may lag behind typing (null before the first).
  std::shared_ptr<const CodeSnapshot> Latest() const { return latest_; }
  // The analysis of the text as it is now, made here when the last one is behind.
  std::shared_ptr<const CodeSnapshot> Current();

  // The check's problems and the compiler's that still match the text.
  const std::vector<ProblemEntry>& Problems() const { return problems_; }
  // Takes the compiler's verdicts from its output (an output without any clears them).
  void SetCompileOutput(std::string_view output);

  // The completion list at the caret; typed: opened by typing, so only for a long enough name.
  void Complete(bool typed);

 signals:
  // A new analysis (outline, problems, folds) is shown.
  void Updated();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Changed();
  void Start();
  void Finished();
  void Show(std::shared_ptr<const CodeSnapshot> snapshot);
  // The problems again from the last analysis and the compiler's verdicts still in the text.
  void Rejoin();
  void CharAdded(int ch);
  // The name that ends at the caret.
  std::string TypedName() const;
  void DwellStart(int position);

  CodeMax* control_;
  std::shared_ptr<const analysis::Vocabulary> vocabulary_;
  std::shared_ptr<const analysis::HoverTable> hover_;
  std::function<std::vector<std::string>(bool)> programNames_;
  analysis::ServerKind kind_ = analysis::ServerKind::kOrvane;
  bool fragment_ = false;
  bool live_ = true;
  uint64_t revision_ = 1;
  bool again_ = false;  // the text changed while the worker ran
  QTimer pause_;
  QFutureWatcher<std::shared_ptr<const CodeSnapshot>> worker_;
  std::shared_ptr<const CodeSnapshot> latest_;
  std::vector<CompileProblem> compile_;
  std::vector<ProblemEntry> problems_;
};

}  // namespace penlow
