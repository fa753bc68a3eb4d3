# Shared business views: the view kit of enterprise pages, the business detail surface with its
# draft guard, the object picker and the search action.
veltro_area(business
  USES account shell records work files archive
  SOURCES
    widgets/business/business_detail_surface.h widgets/business/business_detail_surface.cpp
    widgets/business/business_draft_guard.h widgets/business/business_draft_guard.cpp
    widgets/business/enterprise_business_ui.h widgets/business/enterprise_business_ui.cpp
    widgets/business/enterprise_object_picker.h widgets/business/enterprise_object_picker.cpp
    screens/business/business_dialogue_panel.h screens/business/business_dialogue_panel.cpp)
