/* The reference for the resident figures: a GTK 3 program that does nothing but show a tray
 * icon with a tooltip and a two-item menu, the least a tray launcher costs with this toolkit.
 *
 *     tray_reference [TITLE]
 *
 * TITLE names the icon's window (default "tray reference"), so that a benchmark can find it.
 */
#include <gtk/gtk.h>

static void on_popup(GtkStatusIcon *icon, guint button, guint time, gpointer menu) {
  gtk_menu_popup(GTK_MENU(menu), NULL, NULL, gtk_status_icon_position_menu, icon, button, time);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *title = argc > 1 ? argv[1] : "tray reference";
  GtkStatusIcon *icon = gtk_status_icon_new_from_icon_name("system-search");
  gtk_status_icon_set_tooltip_text(icon, title);
  gtk_status_icon_set_title(icon, title);
  GtkWidget *menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Settings"));
  GtkWidget *quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(quit, "activate", G_CALLBACK(gtk_main_quit), NULL);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup), menu);
  gtk_main();
  return 0;
}
