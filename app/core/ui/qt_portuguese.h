#pragma once

namespace orvik::ui {

// Qt's own texts, sizes and dates in Brazilian Portuguese: what Qt draws itself (its
// file dialog, standard button texts, data sizes, dates) reads like the rest of the
// application. The application's own texts are fixed Portuguese strings and need
// none of this. Installs once per process; later calls do nothing.
class QtPortuguese {
public:
    static void install();
};

} // namespace orvik::ui
