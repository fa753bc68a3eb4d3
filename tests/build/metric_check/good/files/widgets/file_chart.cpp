// Allowed by its entry in literal_metrics_allowed.txt.
void sizeFileChart(QWidget *chart) { chart->setFixedWidth(360); }
