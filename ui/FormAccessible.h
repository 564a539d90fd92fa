#pragma once
// What screen readers see of a TForm: the window, named by its title, with its controls and,
// after them, the buttons drawn in its caption, each a push button with the action "Press".

// Once per process; every TForm calls it.
void InstallFormAccessibility();
