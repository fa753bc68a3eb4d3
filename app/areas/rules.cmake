# Record rules and templates: the record rules panel and its editors, the automatic record rules,
# the template panels and editors with their field editor, the form preview, object selection and
# the handover dialog. The configuration page of `members` opens them through the names it declares;
# the composition root registers these views under them.
veltro_area(rules
  USES account shell members work records business
  SOURCES
    models/rules/rule_rows.h models/rules/rule_rows.cpp
    widgets/rules/rules_panel_inputs.h
    widgets/rules/record_rules_panel.h widgets/rules/record_rules_panel.cpp
    widgets/rules/templates_panel.h widgets/rules/templates_panel.cpp
    widgets/rules/rules_editor_support.h widgets/rules/rules_editor_support.cpp
    widgets/rules/record_rule_editor.h widgets/rules/record_rule_editor.cpp
    widgets/rules/template_object_selection.h widgets/rules/template_object_selection.cpp
    widgets/rules/form_template_preview.h widgets/rules/form_template_preview.cpp
    widgets/rules/form_template_editor.h widgets/rules/form_template_editor.cpp
    widgets/rules/workflow_template_editor.h widgets/rules/workflow_template_editor.cpp
    widgets/rules/automatic_rule_editors.h widgets/rules/automatic_rule_editors.cpp
    widgets/rules/handover_dialog.h widgets/rules/handover_dialog.cpp
    widgets/rules/rules_sections.h widgets/rules/rules_sections.cpp)
