# Record rules and templates: the record rules panel and its editors, the automatic record rules,
# the template panels and editors with their field editor, the form preview, object selection and
# the handover dialog. The configuration page of `members` opens them through the names it declares;
# the composition root registers these views under them.
veltro_area(rules
  USES account shell members work records business
  SOURCES
    rule_rows.h rule_rows.cpp
    widgets/rules_panel_inputs.h
    widgets/record_rules_panel.h widgets/record_rules_panel.cpp
    widgets/templates_panel.h widgets/templates_panel.cpp
    widgets/rules_editor_support.h widgets/rules_editor_support.cpp
    widgets/record_rule_editor.h widgets/record_rule_editor.cpp
    widgets/template_object_selection.h widgets/template_object_selection.cpp
    widgets/form_template_preview.h widgets/form_template_preview.cpp
    widgets/form_template_editor.h widgets/form_template_editor.cpp
    widgets/workflow_template_editor.h widgets/workflow_template_editor.cpp
    widgets/automatic_rule_editors.h widgets/automatic_rule_editors.cpp
    widgets/handover_dialog.h widgets/handover_dialog.cpp
    widgets/rules_sections.h widgets/rules_sections.cpp)
