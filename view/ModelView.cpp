/*
 * Looks views up by scanning kModelViews, so the table's row order decides both the stepping and
 * the fallback.
 */
#include "view/ModelView.h"

#include <iterator>

TModelView ModelView = TModelView::SeeThrough;

const TModelViewRow& ModelViewRow(TModelView view) {
  for (const TModelViewRow& row : kModelViews) {
    if (row.View == view) return row;
  }
  // A value with no row gets the first one, so the reference is valid.
  return kModelViews[0];
}

bool ModelViewByName(std::string_view name, TModelView& view) {
  for (const TModelViewRow& row : kModelViews) {
    if (row.Name == name) {
      // Written only on an exact, case-sensitive match; otherwise the caller's view stays.
      view = row.View;
      return true;
    }
  }
  return false;
}

TModelView NextModelView(TModelView view) {
  const size_t count = std::size(kModelViews);
  for (size_t i = 0; i < count; ++i) {
    if (kModelViews[i].View == view) return kModelViews[(i + 1) % count].View;
  }
  return kModelViews[0].View;
}
