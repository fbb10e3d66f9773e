/*
 * Applies a stored declaration to an element, which may own it.
 */
#include "dom/namespace.h"

#include "dom/element.h"

namespace dom {

void Namespace::SetTo(Element* node) const { node->SetNamespace(Prefix, Uri); }

}  // namespace dom
