#include "transports/webview/drop_target.hpp"

namespace zarvo::webview {

namespace {
GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

json paths_of(GtkSelectionData* data) {
  json paths = json::array();
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path) paths.push_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}
}  // namespace

void DropTarget::attach(GtkWidget* view, Emit emit) {
  auto* self = new DropTarget(std::move(emit));
  g_object_set_data_full(G_OBJECT(view), "zarvo-drop-target", self,
                         [](gpointer data) { delete static_cast<DropTarget*>(data); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), self);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), self);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), self);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), self);
}

bool DropTarget::carries_files(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;  // started inside our own window
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  return false;
}

void DropTarget::reset() {
  if (pending_leave_) g_source_remove(pending_leave_);
  pending_leave_ = 0;
  active_ = entered_ = dropping_ = false;
}

gboolean DropTarget::on_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, DropTarget* self) {
  if (!self->active_ && !carries_files(context)) return FALSE;
  if (self->pending_leave_) g_source_remove(self->pending_leave_);
  self->pending_leave_ = 0;
  self->x_ = x;
  self->y_ = y;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (!self->active_) {
    self->active_ = true;
    gtk_drag_get_data(view, context, uri_list(), time);  // the paths arrive with on_data
  } else if (self->entered_) {
    self->emit_("shell:drag-over", json{{"position", self->position()}});
  }
  return TRUE;
}

void DropTarget::on_leave(GtkWidget* view, GdkDragContext*, guint, DropTarget* self) {
  if (!self->active_) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK leaves just before every drop; only a leave with no drop after it
  // is one for the page.
  if (self->pending_leave_) g_source_remove(self->pending_leave_);
  self->pending_leave_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* target = static_cast<DropTarget*>(data);
        target->pending_leave_ = 0;
        const bool entered = target->entered_;
        target->reset();
        if (entered) target->emit_("shell:drag-leave", json::object());
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean DropTarget::on_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, DropTarget* self) {
  if (!self->active_) return FALSE;
  if (self->pending_leave_) g_source_remove(self->pending_leave_);
  self->pending_leave_ = 0;
  self->x_ = x;
  self->y_ = y;
  self->dropping_ = true;
  gtk_drag_get_data(view, context, uri_list(), time);
  return TRUE;
}

void DropTarget::on_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                         guint time, DropTarget* self) {
  if (!self->active_) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  json paths = paths_of(data);
  if (self->dropping_) {
    gtk_drag_finish(context, TRUE, FALSE, time);
    const json payload{{"paths", std::move(paths)}, {"position", self->position()}};
    self->reset();
    self->emit_("shell:drag-drop", payload);
  } else if (!self->entered_) {
    self->entered_ = true;
    self->emit_("shell:drag-enter", json{{"paths", std::move(paths)}, {"position", self->position()}});
  }
}

}  // namespace zarvo::webview
