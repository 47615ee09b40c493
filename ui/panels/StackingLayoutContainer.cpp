#include "ui/panels/StackingLayoutContainer.h"

StackingLayoutContainer::StackingLayoutContainer() = default;

StackingLayoutContainer::~StackingLayoutContainer() = default;
