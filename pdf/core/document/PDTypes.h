// Small types shared by the annotation, form-field and signature layers.
#pragma once

namespace vellumo {

// How a form field's widget is turned on its page (its /MK /R).
enum TkvPDFormFieldOrientation { ffo0, ffo90, ffo180, ffo270 };

}  // namespace vellumo
