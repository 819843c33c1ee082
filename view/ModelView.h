#pragma once
// The views a redraw can draw: the see-through wireframe (the default, every edge drawn), and
// the views that show the model's shape from its faces (ShapeView.h).

#include <cstdint>
#include <string_view>

enum class TModelView : uint8_t { SeeThrough, HiddenLines, Shaded, ShadedEdges };

// One row per view, in the order V steps through them: the name the command line and the
// help use, and what the view draws.
struct TModelViewRow {
  TModelView View;
  std::string_view Name;
  std::string_view Help;
};
inline constexpr TModelViewRow kModelViews[] = {
    {TModelView::SeeThrough, "see-through", "every edge, the nearer darker (the default)"},
    {TModelView::HiddenLines, "hidden-lines", "only the edges that no face hides"},
    {TModelView::Shaded, "shaded", "the nearest faces, lighter where they face the eye"},
    {TModelView::ShadedEdges, "shaded-edges", "shaded, with the visible edges of 4 pixels or more"},
};

// The view Redraw draws; SeeThrough at program start.
extern TModelView ModelView;

// The row of a view, and the view of a name (false for none).
const TModelViewRow& ModelViewRow(TModelView view);
bool ModelViewByName(std::string_view name, TModelView& view);
// The view after view in the table's order, the first after the last.
TModelView NextModelView(TModelView view);
// Whether the view draws from the faces (every view but the see-through one).
inline bool ViewNeedsFaces(TModelView view) {
  return view != TModelView::SeeThrough;
}
