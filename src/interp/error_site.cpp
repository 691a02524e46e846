// Error locations: the sites an error passes on its way out.
#include "interp/error_site.h"

#include "interp/eval_state.h"
#include "interp/procs.h"
#include "interp/vars.h"

namespace evalplan {

// An error leaves `text` (evaluated as `s`) at byte `offset`: the failing
// command, or the command whose nested evaluation failed. `called` is the
// word 0 of that command when there is one.
void note_failure(Interp* interp, std::string_view text, const Script& s, size_t offset, std::string_view called,
                  long known_line) {
  ErrorLocation& rec = interp->error_location;
  // A failing command's line is in its plan; any other place is counted.
  long line = known_line > 0 ? known_line : line_at(s, offset);
  int level = cur_level(interp);
  bool travelling = rec.exec_count == interp->exec_count && !rec.sites.empty();
  if (!travelling) {
    rec.sites.assign(1, ErrorSite{proc_name(interp), level, line, 0});
  } else if (rec.sites.back().level > level) {
    // Out of a procedure: this command called it.
    if (!called.empty())
      if (Cmd* c = get_command(interp, called))
        if ((c->flags & CMD_PROC) && c->privdata)
          rec.sites.back().body_line = static_cast<ProcDef*>(c->privdata)->body_line;
    rec.sites.push_back(ErrorSite{proc_name(interp), level, line, 0});
  } else {
    // Out of a body written in this text (if, while, catch...): its lines
    // count from where it stands here; any other text counts as this line.
    ErrorSite& top = rec.sites.back();
    size_t inner = 0;
    if (top.line > 0 && rec.text && offset_in_script(s, rec.text, &inner))
      top.line = line_at(s, inner) + top.line - 1;
    else
      top.line = line;
  }
  rec.exec_count = interp->exec_count;
  rec.text = text.data();
  rec.text_size = text.size();
}

}  // namespace evalplan

using namespace evalplan;

namespace {

long line_at_depth(Interp* interp, int depth, const char* p);

// The line of the outermost text at which the text evaluated at `depth`
// begins: 1 at the outermost depth; a body written in the text of the depth
// below begins where it stands there; a procedure body begins at its
// recorded definition line; 0 when not known (a computed text).
long base_line(Interp* interp, int depth) {
  if (depth <= 1) return 1;
  const char* text = interp->eval_state->word_lists[static_cast<size_t>(depth)]->text;
  if (long line = line_at_depth(interp, depth - 1, text)) return line;
  for (Cmd* c : interp->commands)
    if ((c->flags & CMD_PROC) && c->privdata && static_cast<ProcDef*>(c->privdata)->body.data() == text)
      return static_cast<ProcDef*>(c->privdata)->body_line;
  return 0;
}

long line_at_depth(Interp* interp, int depth, const char* p) {
  EvalState& es = *interp->eval_state;
  if (!p || depth <= 0 || static_cast<size_t>(depth) >= es.word_lists.size()) return 0;
  const Script* s = es.word_lists[static_cast<size_t>(depth)]->script;
  size_t offset = 0;
  if (!s || !offset_in_script(*s, p, &offset)) return 0;
  long base = base_line(interp, depth);
  return base > 0 ? base + line_at(*s, offset) - 1 : 0;
}

}  // namespace

long eval_line_of(Interp* interp, const char* p) { return line_at_depth(interp, interp->eval_state->depth, p); }
